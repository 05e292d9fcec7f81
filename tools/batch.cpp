#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <filesystem>
#include <vector>

#include "name_template.h"
#include "platform.h"
#include "report.h"

namespace vqtool {
namespace {

using Clock = std::chrono::steady_clock;

// One line of the batch file: where its bytes are in the whole file.
struct Record {
    std::size_t offset;
    std::size_t length;
};

// Reads the whole batch file ("-": standard input) in binary.
int ReadBatchFile(const std::string &file, std::vector<uint8_t> &data) {
    std::FILE *in = stdin;
    if (file != "-") {
        in = OpenFile(file, "rb");
        if (in == nullptr) {
            Error("cannot open " + Shown(file) + ": " + std::strerror(errno));
            return kExitIo;
        }
    } else {
        SetBinary(stdin);
    }
    constexpr std::size_t kChunk = 1 << 16;
    std::size_t got = 0;
    errno = 0;
    do {
        data.resize(data.size() + kChunk);
        got = std::fread(data.data() + data.size() - kChunk, 1, kChunk, in);
        data.resize(data.size() - kChunk + got);
    } while (got == kChunk);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    if (in != stdin) std::fclose(in);
    if (failed) {
        Error("cannot read " + (file == "-" ? std::string("standard input") : Shown(file)) + ": " +
              (error != 0 ? std::strerror(error) : "the read failed"));
        return kExitIo;
    }
    return kExitOk;
}

// The records of data: each ends at a NUL byte, or at LF with a CR before it
// dropped; a last record without its end counts too (a last line's CR is
// dropped as well), so "a\r\nb" is two lines, "a\n" one and "a\n\nb" three,
// the second empty. An empty last line ("a\n\n", "a\r\n\r\n") is no line.
std::vector<Record> SplitRecords(const std::vector<uint8_t> &data, bool nulRecords) {
    const uint8_t end = nulRecords ? '\0' : '\n';
    std::vector<Record> records;
    std::size_t start = 0;
    while (start < data.size()) {
        const auto found = std::find(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(), end);
        const std::size_t stop = static_cast<std::size_t>(found - data.begin());
        std::size_t length = stop - start;
        if (!nulRecords && length > 0 && data[stop - 1] == '\r') --length;
        records.push_back({start, length});
        start = stop + 1;
    }
    if (!nulRecords && records.size() > 1 && records.back().length == 0) records.pop_back();
    return records;
}

// How file names compare: on Windows, whose file systems ignore the case of
// ASCII letters, in any case.
std::string NameKey(std::string name) {
#if defined(_WIN32)
    for (char &c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return name;
}

// The names as they compare: names themselves where the case counts,
// otherwise their NameKey, kept in storage.
const std::vector<std::string> &NameKeys(const std::vector<std::string> &names, std::vector<std::string> &storage) {
#if defined(_WIN32)
    storage.reserve(names.size());
    for (const std::string &name : names) storage.push_back(NameKey(name));
    return storage;
#else
    (void)storage;
    return names;
#endif
}

// The length of the folder part of a file name, its last separator
// included: 0 for a name without one.
std::size_t FolderPartLength(std::string_view file) {
#if defined(_WIN32)
    const std::size_t last = file.find_last_of("/\\");
#else
    const std::size_t last = file.rfind('/');
#endif
    return last == std::string_view::npos ? 0 : last + 1;
}

// kExitOk when no two lines get the same file name; otherwise says which do.
// Empty lines are never written, so their names do not count.
int CheckNamesDiffer(const Options &opts, const NameTemplate &names, const std::vector<std::string> &files,
                     const std::vector<Record> &records) {
    if (names.NumbersLines()) return kExitOk;
    std::vector<std::string> storage;
    const std::vector<std::string> &keys = NameKeys(files, storage);
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (records[i].length == 0) continue;
        const auto [at, added] = seen.emplace(keys[i], i);
        if (!added)
            return UsageError("the template " + Shown(opts.output) + " names lines " + std::to_string(at->second + 1) +
                              " and " + std::to_string(i + 1) + " both " + Shown(files[i]) +
                              ": put %n (the line number) in it");
    }
    return kExitOk;
}

// A count with its thousands marked: 10000 is "10,000".
std::string Count(uint64_t count) {
    constexpr std::size_t kGroup = 3;
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % kGroup == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// m:ss, or h:mm:ss from an hour on.
std::string Duration(double seconds) {
    constexpr uint64_t kMinute = 60, kHour = 3600;
    const uint64_t whole = static_cast<uint64_t>(seconds + 0.5);
    char text[32];
    if (whole >= kHour)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / kHour),
                      static_cast<unsigned long long>(whole % kHour / kMinute),
                      static_cast<unsigned long long>(whole % kMinute));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / kMinute),
                      static_cast<unsigned long long>(whole % kMinute));
    return text;
}

// The progress line on standard error, redrawn in place over itself.
class ProgressLine {
public:
    ProgressLine(bool shown, std::size_t total) : shown_(shown), total_(total), start_(Clock::now()) {}

    void Draw(std::size_t done) {
        if (!shown_) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        constexpr unsigned kPercent = 100;
        std::string text = std::string(kProgram) + ": " + Count(done) + " of " + Count(total_) + " (" +
                           std::to_string(done * kPercent / total_) + "%)";
        if (rate > 0)
            text += ", " + Count(static_cast<uint64_t>(rate)) + " a second, " +
                    Duration(static_cast<double>(total_ - done) / rate) + " left";
        const std::size_t drawn = text.size();
        if (text.size() < width_) text.append(width_ - text.size(), ' ');
        width_ = drawn;
        std::fprintf(stderr, "\r%s", text.c_str());
        std::fflush(stderr);
    }

    // Leaves the line blank, for the messages and summary that follow.
    void Clear() {
        if (!shown_ || width_ == 0) return;
        std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
        std::fflush(stderr);
        width_ = 0;
    }

private:
    bool shown_;
    std::size_t total_;
    Clock::time_point start_;
    std::size_t width_ = 0;
};

// A counter the threads add to, alone on its cache line, so that adding to
// one does not take the other's line from the other processor. Added to for
// each line, the count of lines done cost 1% of a run on two threads.
struct alignas(64) SharedCount {
    std::atomic<std::size_t> value{0};
};

// Runs work(i, thread) for every i below count on jobs threads, numbered
// from 0, until stop is set; the calling thread draws the progress at the
// start and every kRedraw meanwhile. Each i is done once.
void ForEach(std::size_t count, unsigned jobs, const std::function<void(std::size_t, unsigned)> &work,
             std::atomic<bool> &stop, ProgressLine *progress) {
    constexpr std::size_t kTake = 16;  // lines a thread takes at once
    constexpr auto kRedraw = std::chrono::milliseconds(100);
    // The next line to take, and the lines done, counted a take at a time.
    SharedCount next, done;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = 0;
    const auto worker = [&](unsigned thread) {
        for (;;) {
            const std::size_t first = next.value.fetch_add(kTake);
            if (first >= count || stop.load()) break;
            const std::size_t last = std::min(count, first + kTake);
            std::size_t i = first;
            for (; i < last && !stop.load(); ++i) work(i, thread);
            done.value.fetch_add(i - first, std::memory_order_relaxed);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_one();
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) {
        try {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++running;
            }
            threads.emplace_back(worker, j);
        } catch (const std::system_error &) {
            // No more threads to be had: the ones there do the rest.
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
            break;
        }
    }
    if (threads.empty()) {
        ++running;
        worker(0);
    }
    if (progress != nullptr) progress->Draw(done.value.load());
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, kRedraw);
            if (progress != nullptr && running > 0) progress->Draw(done.value.load());
        }
    }
    for (std::thread &thread : threads) thread.join();
}

// work(i), with a failure to allocate as that line's outcome.
Outcome Guarded(const std::function<Outcome()> &work) {
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return {kExitFailed, "out of memory"};
    }
}

void ReportLine(std::size_t index, const Outcome &outcome) {
    Error("line " + std::to_string(index + 1) + ": " + outcome.message);
}

// Everything a run knows about its lines once they are read and named.
struct Lines {
    std::vector<uint8_t> data;
    std::vector<Record> records;
    std::vector<std::string> files;
    Bytes Of(std::size_t i) const { return Bytes(data.data() + records[i].offset, records[i].length); }
};

// What the writing came to: the counts of the summary and the exit status.
struct Tally {
    std::size_t failed = 0;
    std::size_t skipped = 0;
    int status = kExitOk;
};

// kExitOk when no line's file is the batch file itself, which its line would
// replace; otherwise says which line names it. Only two kinds of name can
// be it: the batch file's own name in its own folder, and a symbolic link
// (a hard link is split from it by the rename, which leaves it whole); so
// each output folder is read once for its links, and only those and the
// batch file's name are looked at, not every line's file.
int CheckInputKept(const Options &opts, const Lines &lines) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path input = opts.batch.file == "-" ? fs::path(StandardInputPath()) : FsPath(opts.batch.file);
    if (input.empty() || !fs::is_regular_file(input, ec)) return kExitOk;
    const fs::path real = fs::canonical(input, ec);
    if (ec) return kExitOk;
    // For each folder the lines' files are in: the names in it that may be
    // the batch file. Files whose names share the part up to the last
    // separator share the folder, which is worked out for the first of them
    // only (for a template such as 'labels/%s.png', once for the run).
    using Suspects = std::unordered_set<std::string>;
    std::unordered_map<std::string, Suspects> folders;
    std::unordered_map<std::string_view, Suspects *> byFolderPart;
    std::vector<const Suspects *> folderOf(lines.files.size());
    for (std::size_t i = 0; i < lines.files.size(); ++i) {
        const std::string &file = lines.files[i];
        const auto [known, added] = byFolderPart.emplace(std::string_view(file).substr(0, FolderPartLength(file)), nullptr);
        if (added) known->second = &folders[Utf8Of(FsPath(file).parent_path())];
        folderOf[i] = known->second;
    }
    bool anySuspect = false;
    for (auto &[folder, suspects] : folders) {
        const fs::path at = folder.empty() ? fs::path(".") : FsPath(folder);
        if (fs::equivalent(at, real.parent_path(), ec)) suspects.insert(NameKey(Utf8Of(real.filename())));
        for (fs::directory_iterator entry(at, ec), end; !ec && entry != end; entry.increment(ec))
            if (entry->is_symlink(ec)) suspects.insert(NameKey(Utf8Of(entry->path().filename())));
        anySuspect = anySuspect || !suspects.empty();
    }
    for (std::size_t i = 0; anySuspect && i < lines.files.size(); ++i) {
        const Suspects &suspects = *folderOf[i];
        if (suspects.empty()) continue;
        const fs::path path = FsPath(lines.files[i]);
        if (!suspects.contains(NameKey(Utf8Of(path.filename())))) continue;
        if (!fs::equivalent(path, real, ec)) continue;
        return UsageError("line " + std::to_string(i + 1) + "'s file " + Shown(lines.files[i]) + " is the batch file " +
                          (opts.batch.file == "-" ? std::string("(standard input)") : Shown(opts.batch.file)) +
                          ", which it would replace: write the files elsewhere");
    }
    return kExitOk;
}

// Reads the batch file, splits it into lines and names each line's file,
// refusing an empty file, a template that gives two lines one name and one
// that names the batch file.
int ReadLines(const Options &opts, Lines &lines) {
    NameTemplate names;
    if (std::string error; !names.Parse(opts.output, error)) return UsageError(error);
    if (const int status = ReadBatchFile(opts.batch.file, lines.data); status != kExitOk) return status;
    lines.records = SplitRecords(lines.data, opts.batch.nulRecords);
    if (lines.records.empty())
        return UsageError("no lines to encode: " +
                          (opts.batch.file == "-" ? std::string("standard input") : Shown(opts.batch.file)) +
                          " is empty");
    lines.files.resize(lines.records.size());
    for (std::size_t i = 0; i < lines.records.size(); ++i) lines.files[i] = names.Name(i + 1, lines.Of(i));
    if (const int status = CheckNamesDiffer(opts, names, lines.files, lines.records); status != kExitOk) return status;
    return CheckInputKept(opts, lines);
}

// Checks every line as a single run would, on jobs threads, and reports the
// bad ones; returns the lines to write. Without --keep-going a bad line
// leaves none, and the lines after it count as skipped.
std::vector<std::size_t> CheckLines(const Options &opts, const Layout &layout, const Lines &lines, unsigned jobs,
                                    Tally &tally) {
    const std::size_t count = lines.records.size();
    std::vector<Outcome> outcomes(count);
    std::atomic<bool> stop{false};
    ForEach(count, jobs, [&](std::size_t i, unsigned) {
        outcomes[i] = Guarded([&] { return CheckSymbol(opts, layout, lines.Of(i)); });
    }, stop, nullptr);
    std::vector<std::size_t> good;
    for (std::size_t i = 0; i < count; ++i) {
        if (outcomes[i].status == kExitOk) {
            good.push_back(i);
            continue;
        }
        ++tally.failed;
        ReportLine(i, outcomes[i]);
        if (!opts.batch.keepGoing) {
            tally.status = outcomes[i].status;
            tally.skipped = count - tally.failed;
            good.clear();
            break;
        }
    }
    return good;
}

// Puts the staged replacements under their names, in line order; a line
// whose file could not be put there fails as its write would have, and
// without --keep-going the lines after it are not reached.
void CommitReplacements(const Options &opts, const Lines &lines, const std::vector<std::size_t> &good,
                        std::vector<std::vector<StagedFile>> &staged, std::vector<Outcome> &written,
                        std::vector<uint8_t> &reached) {
    std::vector<StagedFile> all;
    for (auto &some : staged) all.insert(all.end(), some.begin(), some.end());
    std::sort(all.begin(), all.end(), [](const StagedFile &a, const StagedFile &b) { return a.line < b.line; });
    std::vector<std::size_t> skipped;
    for (const StagedFailure &failure : CommitStaged(all, !opts.batch.keepGoing, skipped))
        written[failure.line] = {kExitIo, "cannot write " + Shown(lines.files[good[failure.line]]) + ": " +
                                              failure.error + "; the file is as it was"};
    for (const std::size_t k : skipped) reached[k] = 0;
}

// Writes the file of each good line on jobs threads, with the progress line,
// and reports the lines that failed; without --keep-going the first failure
// stops the threads, and the lines they did not reach count as skipped.
void WriteLines(const Options &opts, const Layout &layout, const Lines &lines, const std::vector<std::size_t> &good,
                unsigned jobs, Tally &tally) {
    if (good.empty()) return;
    ProgressLine progress(!opts.batch.quiet && IsTerminal(stderr), good.size());
    std::vector<Outcome> written(good.size());
    // 1 once a thread has made the line's file, or failed to; after a
    // stop the lines no thread reached stay 0 and are skipped.
    std::vector<uint8_t> reached(good.size(), 0);
    // Each thread's replacements, put under their names once all are written.
    std::vector<std::vector<StagedFile>> staged(jobs);
    std::vector<std::unique_ptr<Workspace>> workspaces(jobs);
    for (unsigned j = 0; j < jobs; ++j) {
        workspaces[j] = std::make_unique<Workspace>();
        workspaces[j]->file.ReplaceReadOnly(opts.force);
        workspaces[j]->file.StageInto(&staged[j]);
    }
    std::atomic<bool> stop{false};
    ForEach(good.size(), jobs, [&](std::size_t k, unsigned thread) {
        const std::size_t before = staged[thread].size();
        written[k] = Guarded(
            [&] { return WriteSymbol(opts, layout, lines.Of(good[k]), lines.files[good[k]], *workspaces[thread]); });
        if (staged[thread].size() > before) staged[thread].back().line = k;
        reached[k] = 1;
        if (written[k].status != kExitOk && !opts.batch.keepGoing) stop.store(true);
    }, stop, &progress);
    progress.Clear();
    CommitReplacements(opts, lines, good, staged, written, reached);
    for (std::size_t k = 0; k < good.size(); ++k) {
        if (reached[k] == 0) {
            ++tally.skipped;
        } else if (written[k].status != kExitOk) {
            ++tally.failed;
            ReportLine(good[k], written[k]);
            if (tally.status == kExitOk) tally.status = written[k].status;
        }
    }
}

// "10,000 written, 0 failed, 0 skipped in 0.41 s", unless --quiet.
void PrintSummary(const Options &opts, std::size_t lines, const Tally &tally, Clock::time_point start) {
    if (opts.batch.quiet) return;
    const std::size_t made = lines - tally.failed - tally.skipped;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    std::fprintf(stderr, "%s: %s written, %s failed, %s skipped in %s s\n", kProgram, Count(made).c_str(),
                 Count(tally.failed).c_str(), Count(tally.skipped).c_str(), time);
}

}  // namespace

int RunBatch(const Options &opts, const Layout &layout) {
    const Clock::time_point start = Clock::now();
    Lines lines;
    if (const int status = ReadLines(opts, lines); status != kExitOk) return status;
    const unsigned jobs = static_cast<unsigned>(
        std::min<std::size_t>(opts.batch.jobs != 0 ? opts.batch.jobs : UsableCores(), lines.records.size()));
    Tally tally;
    const std::vector<std::size_t> good = CheckLines(opts, layout, lines, jobs, tally);
    WriteLines(opts, layout, lines, good, jobs, tally);
    PrintSummary(opts, lines.records.size(), tally, start);
    if (tally.failed > 0 && opts.batch.keepGoing) return kExitSomeLines;
    return tally.status;
}

}  // namespace vqtool
