// Encode time of VqQREncode beside libqrencode and Nayuki's qrcodegen, on
// fixed inputs, measured side by side in one process: every round times a
// batch of calls of each encoder on each input in turn, and the figure shown
// is the median over the rounds. Also the cost of margins and large modules,
// and of VqQREncodeToImage against a memset of the area it paints.
//
// Built without the peers (VQ_BENCH_PEERS 0, the Windows build) it times our
// encoder alone on the same inputs.
//
// With the library's internals linked in (VQ_BENCH_PATHS 1), it also times
// the whole call on each processor path that this machine runs, forced
// through EncodeRequest, against libqrencode with the goals of each path,
// and on the avx512 path the floor probes of bench/floor_probes.h beside
// the call.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"

#if VQ_BENCH_PATHS
#include "api/api.h"
#include "core/cpu.h"
#endif
// The floor probes use 64-bit words (PDEP on them) and are built for x86-64.
#if VQ_BENCH_PATHS && VQ_BENCH_PEERS && defined(__x86_64__)
#define VQ_BENCH_FLOOR 1
#include "floor_probes.h"
#else
#define VQ_BENCH_FLOOR 0
#endif

#if VQ_BENCH_PEERS
#include <qrencode.h>

#include <qrcodegen/qrcodegen.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 21;
constexpr double kBatchSeconds = 0.002;

enum class Level { kL, kM };

struct Input {
    const char *name;
    std::string data;
    Level level;
    bool binary;  // handed to the peers as bytes, not as text
};

std::string RandomBytes(size_t length, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string s(length, '\0');
    for (char &c : s) c = static_cast<char>(generator() & 0xFF);
    return s;
}

std::string Text(size_t length) {
    const std::string words =
        "Label 0042 for the parcel to Mr. Smith, 12 Station Road, Springfield; handle with care. ";
    std::string s;
    while (s.size() < length) s += words;
    s.resize(length);
    return s;
}

std::string Digits(size_t length) {
    std::string s(length, '0');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>('0' + (i * 7 + i / 10) % 10);
    return s;
}

std::vector<Input> Inputs() {
    return {
        {"\"01234567\", 1-M", "01234567", Level::kM, false},
        {"38-byte URL, 3-M", "https://example.com/track?parcel=A7Fq3Z", Level::kM, false},
        {"200 bytes of text, 10-M", Text(200), Level::kM, false},
        {"1000 random bytes, 26-M", RandomBytes(1000, 26), Level::kM, true},
        {"2331 random bytes, 40-M", RandomBytes(2331, 40), Level::kM, true},
        {"7000 digits, 40-L", Digits(7000), Level::kL, false},
    };
}

// Random bytes that fill a version at level M in one byte segment, as this
// library measures the fit (with the widest count field, 16 bits: one byte
// less than the standard's capacity for versions 1..9). The bytes have their
// top bit set, so that every encoder takes one byte segment.
struct ScaleStep {
    int version;
    size_t bytes;
};
inline constexpr ScaleStep kScale[] = {{1, 13},   {2, 25},   {5, 83},    {10, 213},  {15, 412},
                                       {20, 666}, {25, 997}, {30, 1370}, {35, 1809}, {40, 2331}};

std::vector<Input> Scale(std::vector<std::string> &names) {
    std::vector<Input> inputs;
    names.clear();
    for (const ScaleStep &step : kScale) names.push_back(std::to_string(step.bytes) + " bytes, " + std::to_string(step.version) + "-M");
    for (size_t i = 0; i < names.size(); ++i) {
        std::string data = RandomBytes(kScale[i].bytes, static_cast<uint32_t>(100 + kScale[i].version));
        for (char &c : data) c = static_cast<char>(c | 0x80);
        inputs.push_back({names[i].c_str(), data, Level::kM, true});
    }
    return inputs;
}

QREncodeParams Request(const Input &in, uint16_t moduleSize, uint16_t margin) {
    QREncodeParams p;
    VqQREncodeInit(&p);
    p.data = reinterpret_cast<const uint8_t *>(in.data.data());
    p.dataLength = static_cast<int32_t>(in.data.size());
    p.ecLevel = in.level == Level::kL ? kEcLevelL : kEcLevelM;
    p.moduleSize = moduleSize;
    p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = margin;
    return p;
}

// Seconds per call of one timed batch.
struct Timed {
    std::function<void()> call;
    long batch = 1;
    std::vector<double> perCall;

    void Calibrate() {
        call();
        for (;;) {
            const auto start = Clock::now();
            for (long i = 0; i < batch; ++i) call();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (seconds >= kBatchSeconds / 4 || batch >= (1L << 24)) {
                batch = std::max(1L, static_cast<long>(batch * kBatchSeconds / std::max(seconds, 1e-9)));
                return;
            }
            batch *= 4;
        }
    }
    // Half a batch of untimed calls first: the entry before may have left
    // the caches full of its own data. One call is not enough for a large
    // target: after another picture's work, a 12.7 MB one takes about five
    // calls to come back (the first at twice the steady time), while the
    // memset it is compared with always follows our calls on the same target.
    void Round() {
        for (long i = 0; i < std::max(1L, batch / 2); ++i) call();
        const auto start = Clock::now();
        for (long i = 0; i < batch; ++i) call();
        perCall.push_back(std::chrono::duration<double>(Clock::now() - start).count() / batch);
    }
    double Median() const {
        std::vector<double> v = perCall;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// Runs every entry once per round, in order, for all rounds.
void RunInterleaved(std::vector<Timed *> entries) {
    for (Timed *t : entries) t->Calibrate();
    for (int r = 0; r < kRounds; ++r) {
        for (Timed *t : entries) t->Round();
    }
}

std::string Time(double seconds) {
    char buf[32];
    if (seconds < 1e-3) {
        std::snprintf(buf, sizeof buf, "%.2f us", seconds * 1e6);
    } else {
        std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
    }
    return buf;
}

// Version of the symbol ours drew, from the width of a picture without margins.
int OurVersion(const Input &in) {
    const QREncodeParams p = Request(in, 1, 0);
    ImageRecord image;
    ImageInit(&image);
    int version = 0;
    if (VqQREncode(&p, &image) == kResultOk) version = (static_cast<int>(image.width) - 17) / 4;
    ImageFree(&image);
    return version;
}

struct Encoders {
    Timed ours;
#if VQ_BENCH_PEERS
    Timed libqrencode;
    Timed nayuki;
    int libqrencodeVersion = 0;
    int nayukiVersion = 0;
#endif
};

void Fail(const char *what) {
    std::fprintf(stderr, "peer_bench: %s failed\n", what);
    std::exit(1);
}

void SetUp(const Input &in, ImageRecord &image, Encoders &e) {
    const QREncodeParams p = Request(in, 1, 0);
    e.ours.call = [p, &image] {
        if (VqQREncode(&p, &image) != kResultOk) Fail("VqQREncode");
    };
#if VQ_BENCH_PEERS
    const QRecLevel level = in.level == Level::kL ? QR_ECLEVEL_L : QR_ECLEVEL_M;
    const qrcodegen::QrCode::Ecc ecc =
        in.level == Level::kL ? qrcodegen::QrCode::Ecc::LOW : qrcodegen::QrCode::Ecc::MEDIUM;
    const std::vector<uint8_t> bytes(in.data.begin(), in.data.end());
    auto libqrencode = [&in, level, bytes]() -> QRcode * {
        return in.binary ? QRcode_encodeData(static_cast<int>(bytes.size()), bytes.data(), 0, level)
                         : QRcode_encodeString(in.data.c_str(), 0, level, QR_MODE_8, 1);
    };
    auto nayuki = [&in, ecc, bytes]() {
        const std::vector<qrcodegen::QrSegment> segments =
            in.binary ? std::vector<qrcodegen::QrSegment>{qrcodegen::QrSegment::makeBytes(bytes)}
                      : qrcodegen::QrSegment::makeSegments(in.data.c_str());
        return qrcodegen::QrCode::encodeSegments(segments, ecc, 1, 40, -1, false);
    };
    QRcode *code = libqrencode();
    if (code == nullptr) Fail("QRencode");
    e.libqrencodeVersion = code->version;
    QRcode_free(code);
    e.nayukiVersion = nayuki().getVersion();
    e.libqrencode.call = [libqrencode] {
        QRcode *c = libqrencode();
        if (c == nullptr) Fail("QRencode");
        QRcode_free(c);
    };
    e.nayuki.call = [nayuki] {
        const qrcodegen::QrCode c = nayuki();
        if (c.getSize() == 0) Fail("qrcodegen");
    };
#endif
}

void CompareWithPeers(const std::vector<Input> &inputs, const char *title) {
    std::vector<Encoders> encoders(inputs.size());
    std::vector<ImageRecord> images(inputs.size());
    std::vector<Timed *> entries;
    for (size_t i = 0; i < inputs.size(); ++i) {
        ImageInit(&images[i]);
        SetUp(inputs[i], images[i], encoders[i]);
        entries.push_back(&encoders[i].ours);
#if VQ_BENCH_PEERS
        entries.push_back(&encoders[i].libqrencode);
        entries.push_back(&encoders[i].nayuki);
#endif
    }
    RunInterleaved(entries);

    std::printf("%s, whole call, automatic version and mask, 1 pixel per module, no margins:\n\n", title);
#if VQ_BENCH_PEERS
    std::printf("| input | ours | libqrencode | ratio | Nayuki | ratio |\n|---|---|---|---|---|---|\n");
#else
    std::printf("| input | ours |\n|---|---|\n");
#endif
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Encoders &e = encoders[i];
        const double ours = e.ours.Median();
        std::printf("| %s | %s", inputs[i].name, Time(ours).c_str());
#if VQ_BENCH_PEERS
        std::printf(" | %s | %.1f | %s | %.1f", Time(e.libqrencode.Median()).c_str(),
                    e.libqrencode.Median() / ours, Time(e.nayuki.Median()).c_str(),
                    e.nayuki.Median() / ours);
#endif
        std::printf(" |\n");
        ImageFree(&images[i]);
    }
    std::printf("\nVersions drawn (ours");
#if VQ_BENCH_PEERS
    std::printf(", libqrencode, Nayuki");
#endif
    std::printf("):");
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::printf(" %d", OurVersion(inputs[i]));
#if VQ_BENCH_PEERS
        std::printf("/%d/%d", encoders[i].libqrencodeVersion, encoders[i].nayukiVersion);
#endif
    }
    std::printf("\n");
}

#if VQ_BENCH_PATHS && VQ_BENCH_PEERS
// The least ratio to libqrencode that a path is to reach: on every input,
// and on the version-40 inputs. avx512 has none of its own (its floor is
// below).
struct PathGoal {
    vqqr::CpuPath path;
    double everywhere;
    double atVersion40;
};
inline constexpr PathGoal kPathGoals[] = {
    {vqqr::CpuPath::kSse2, 15, 100},
    {vqqr::CpuPath::kAvx2, 25, 150},
    {vqqr::CpuPath::kAvx512, 0, 0},
};

// The whole call of each path that this machine runs, through
// EncodeRequest with the path forced, beside libqrencode, all interleaved in
// one run; a table per path.
void CompareByPath(const std::vector<Input> &inputs, const char *title) {
    std::vector<PathGoal> paths;
    for (const PathGoal &goal : kPathGoals) {
        if (vqqr::CpuCanRun(goal.path)) paths.push_back(goal);
    }
    std::vector<Encoders> peers(inputs.size());
    std::vector<ImageRecord> images(inputs.size() * (paths.size() + 1));
    std::vector<std::vector<Timed>> byPath(paths.size(), std::vector<Timed>(inputs.size()));
    std::vector<Timed *> entries;
    for (size_t i = 0; i < inputs.size(); ++i) {
        ImageInit(&images[i]);
        SetUp(inputs[i], images[i], peers[i]);
        entries.push_back(&peers[i].libqrencode);
        for (size_t k = 0; k < paths.size(); ++k) {
            ImageRecord &image = images[inputs.size() * (k + 1) + i];
            ImageInit(&image);
            const QREncodeParams p = Request(inputs[i], 1, 0);
            const vqqr::CpuPath path = paths[k].path;
            byPath[k][i].call = [p, &image, path] {
                if (vqqr::EncodeRequest(&p, &image, nullptr, path) != kResultOk) Fail("EncodeRequest");
            };
            entries.push_back(&byPath[k][i]);
        }
    }
    RunInterleaved(entries);
    for (size_t k = 0; k < paths.size(); ++k) {
        const PathGoal &goal = paths[k];
        const char *name = vqqr::CpuPathName(goal.path);
        std::printf("\n%s, path %s forced, against libqrencode", title, name);
        if (goal.everywhere > 0) {
            std::printf(" (goal: %.0fx everywhere, %.0fx at version 40)", goal.everywhere, goal.atVersion40);
        }
        std::printf(":\n\n| input | %s | libqrencode | ratio | goal | |\n|---|---|---|---|---|---|\n", name);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const double ours = byPath[k][i].Median();
            const double peer = peers[i].libqrencode.Median();
            const double ratio = peer / ours;
            std::printf("| %s | %s | %s | %.1f", inputs[i].name, Time(ours).c_str(), Time(peer).c_str(), ratio);
            if (goal.everywhere > 0) {
                const double want = OurVersion(inputs[i]) == 40 ? goal.atVersion40 : goal.everywhere;
                std::printf(" | %.0f | %s |\n", want, ratio >= want ? "\u2713" : "\u2717");
            } else {
                std::printf(" | | |\n");
            }
        }
    }
    for (ImageRecord &image : images) ImageFree(&image);
}

#endif

#if VQ_BENCH_FLOOR
// The avx512 call against the sum of its floor probes, on the 1-M and the
// 40-M input, each probe and the call timed in one interleaved run.
void CompareWithFloor(const std::vector<Input> &inputs) {
    if (!vqqr::CpuCanRun(vqqr::CpuPath::kAvx512)) return;
    constexpr double kFloorGoal = 1.3;
    const Input *const chosen[] = {&inputs[0], &inputs[4]};
    const vqqr_bench::FloorCase cases[] = {vqqr_bench::kFloorVersion1M, vqqr_bench::kFloorVersion40M};
    constexpr size_t kCases = std::size(cases);
    struct Column {
        vqqr_bench::FloorProbes probes;
        ImageRecord image;
        Timed call;
        std::vector<Timed> probe;
    };
    std::vector<Column> columns(kCases);
    std::vector<Timed *> entries;
    for (size_t c = 0; c < kCases; ++c) {
        Column &col = columns[c];
        col.probes.Prepare(cases[c], chosen[c]->data, sizeof(vqqr::SymbolWorkspace));
        ImageInit(&col.image);
        const QREncodeParams p = Request(*chosen[c], 1, 0);
        col.call.call = [p, &col] {
            if (vqqr::EncodeRequest(&p, &col.image, nullptr, vqqr::CpuPath::kAvx512) != kResultOk) Fail("EncodeRequest");
        };
        entries.push_back(&col.call);
        col.probe.resize(vqqr_bench::kFloorProbeCount);
        for (size_t k = 0; k < vqqr_bench::kFloorProbeCount; ++k) {
            col.probe[k].call = [&col, k] { col.probes.Run(k); };
            entries.push_back(&col.probe[k]);
        }
    }
    RunInterleaved(entries);
    std::printf("\nThe avx512 call against its floor (bench/floor_probes.h; goal: within %.1fx):\n\n", kFloorGoal);
    std::printf("| probe |");
    for (size_t c = 0; c < kCases; ++c) std::printf(" %s |", chosen[c]->name);
    std::printf("\n|---|");
    for (size_t c = 0; c < kCases; ++c) std::printf("---|");
    std::printf("\n");
    std::vector<double> floors(kCases, 0);
    for (size_t k = 0; k < vqqr_bench::kFloorProbeCount; ++k) {
        std::printf("| %s |", vqqr_bench::kFloorProbeNames[k]);
        for (size_t c = 0; c < kCases; ++c) {
            const double t = columns[c].probe[k].Median();
            floors[c] += t;
            std::printf(" %s |", Time(t).c_str());
        }
        std::printf("\n");
    }
    std::printf("| floor, the sum |");
    for (size_t c = 0; c < kCases; ++c) std::printf(" %s |", Time(floors[c]).c_str());
    std::printf("\n| avx512 call |");
    for (size_t c = 0; c < kCases; ++c) std::printf(" %s |", Time(columns[c].call.Median()).c_str());
    std::printf("\n| call / floor |");
    for (size_t c = 0; c < kCases; ++c) {
        const double ratio = columns[c].call.Median() / floors[c];
        std::printf(" %.2f %s |", ratio, ratio <= kFloorGoal ? "\u2713" : "\u2717");
    }
    std::printf("\n");
    for (Column &col : columns) ImageFree(&col.image);
}
#endif

// The whole call with 4-pixel modules and 10-pixel margins against 1-pixel
// modules without margins, on the version-40 inputs.
void CompareMargins(const std::vector<Input> &inputs) {
    struct Pair {
        const Input *in;
        ImageRecord small, large;
        Timed plain, framed;
    };
    std::vector<Pair> pairs;
    for (const Input &in : inputs) {
        if (OurVersion(in) == 40) pairs.push_back(Pair{&in, {}, {}, {}, {}});
    }
    std::vector<Timed *> entries;
    for (Pair &pair : pairs) {
        ImageInit(&pair.small);
        ImageInit(&pair.large);
        const QREncodeParams plain = Request(*pair.in, 1, 0);
        const QREncodeParams framed = Request(*pair.in, 4, 10);
        pair.plain.call = [plain, &pair] {
            if (VqQREncode(&plain, &pair.small) != kResultOk) Fail("VqQREncode");
        };
        pair.framed.call = [framed, &pair] {
            if (VqQREncode(&framed, &pair.large) != kResultOk) Fail("VqQREncode");
        };
        entries.push_back(&pair.plain);
        entries.push_back(&pair.framed);
    }
    RunInterleaved(entries);
    std::printf("\nVersion 40, 4 px modules and 10 px margins against 1 px modules without margins:\n\n");
    std::printf("| input | 1 px, no margins | 4 px, 10 px margins | ratio |\n|---|---|---|---|\n");
    for (Pair &pair : pairs) {
        std::printf("| %s | %s | %s | %.2f |\n", pair.in->name, Time(pair.plain.Median()).c_str(),
                    Time(pair.framed.Median()).c_str(), pair.framed.Median() / pair.plain.Median());
        ImageFree(&pair.small);
        ImageFree(&pair.large);
    }
}

// VqQREncodeToImage at 20 pixels per module into a target exactly the size of
// the picture, against a memset of that target.
void CompareToImage(const std::vector<Input> &inputs) {
    constexpr uint16_t kModuleSize = 20;
    constexpr uint16_t kMargin = 10;
    struct Case {
        const Input *in;
        uint16_t bitCount;
        std::vector<uint8_t> pixels;
        uint8_t palette[256 * 4];
        ImageRecord target;
        Timed draw, fill;
    };
    std::vector<const Input *> chosen = {&inputs[2], &inputs[4]};
    std::vector<Case> cases;
    cases.reserve(4 * chosen.size());
    for (const Input *in : chosen) {
        const int side = (4 * OurVersion(*in) + 17) * kModuleSize + 2 * kMargin;
        for (uint16_t bitCount : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
            Case &c = cases.emplace_back();
            c.in = in;
            c.bitCount = bitCount;
            const size_t stride = (static_cast<size_t>(bitCount) * side + 31) / 32 * 4;
            c.pixels.assign(stride * side, 0x55);
            for (int i = 0; i < 256; ++i) {
                for (int b = 0; b < 3; ++b) c.palette[4 * i + b] = static_cast<uint8_t>(i);
                c.palette[4 * i + 3] = 0;
            }
            c.target = ImageRecord{};
            c.target.width = static_cast<uint32_t>(side);
            c.target.height = static_cast<uint32_t>(side);
            c.target.bitCount = bitCount;
            c.target.bits = c.pixels.data();
            c.target.palette = c.palette;
        }
    }
    std::vector<Timed *> entries;
    for (Case &c : cases) {
        const QREncodeParams p = Request(*c.in, kModuleSize, kMargin);
        c.draw.call = [p, &c] {
            if (VqQREncodeToImage(&p, &c.target, 0, 0) != kResultOk) Fail("VqQREncodeToImage");
        };
        c.fill.call = [&c] {
            std::memset(c.pixels.data(), 0xFF, c.pixels.size());
            asm volatile("" : : "r"(c.pixels.data()) : "memory");
        };
        entries.push_back(&c.draw);
        entries.push_back(&c.fill);
    }
    RunInterleaved(entries);
    std::printf("\nVqQREncodeToImage at %u px per module, %u px margins, against a memset of the target:\n\n",
                kModuleSize, kMargin);
    std::printf("| input | bits | picture | VqQREncodeToImage | memset | ratio |\n|---|---|---|---|---|---|\n");
    for (Case &c : cases) {
        std::printf("| %s | %u | %u x %u | %s | %s | %.2f |\n", c.in->name, c.bitCount, c.target.width,
                    c.target.height, Time(c.draw.Median()).c_str(), Time(c.fill.Median()).c_str(),
                    c.draw.Median() / c.fill.Median());
    }
}

}  // namespace

int main() {
    const std::vector<Input> inputs = Inputs();
    CompareWithPeers(inputs, "Fixed inputs");
    std::vector<std::string> names;
    std::printf("\n");
    const std::vector<Input> scale = Scale(names);
    CompareWithPeers(scale, "Random bytes filling each version at M");
#if VQ_BENCH_PATHS && VQ_BENCH_PEERS
    CompareByPath(inputs, "Fixed inputs");
    CompareByPath(scale, "Random bytes filling each version at M");
#endif
#if VQ_BENCH_FLOOR
    CompareWithFloor(inputs);
#endif
    CompareMargins(inputs);
    CompareToImage(inputs);
    return 0;
}
