// Many threads encode and draw different requests at once; every picture
// must equal the one the same request gives when run alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "support/public_request.h"

namespace {

constexpr int kThreads = 24;
constexpr int kRounds = 3;

struct Job {
    std::string data;
    uint16_t version;
    uint16_t ecLevel;
    uint16_t maskPattern;
    uint16_t moduleSize;
    uint16_t margin;
    // It also picks which half of RunJob runs, and so which bytes are compared.
    uint16_t targetBits;  // 0: VqQREncode; otherwise the depth of a VqQREncodeToImage target
};

std::vector<Job> Jobs() {
    const uint16_t depths[] = {0, 1, 4, 8, 24, 0, 16, 0};
    std::vector<Job> jobs;
    for (int i = 0; i < 32; ++i) {
        std::string data;
        for (int k = 0; k < 20 + 37 * i; ++k) {
            // The index i picks digits, a 35-character set or raw bytes, zeros included. In the
            // second, % 44 % 35 keeps the index within the string: 34 picks ':', 35 wraps to 'A'.
            data += i % 3 == 0 ? static_cast<char>('0' + (k * 7 + i) % 10)
                  : i % 3 == 1 ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"[(k + i) % 44 % 35]
                               : static_cast<char>((k * 131 + i * 17) & 0xFF);
        }
        jobs.push_back({data, static_cast<uint16_t>(i % 4 == 0 ? 0 : 10 + i % 7), static_cast<uint16_t>(i % 4),
                        static_cast<uint16_t>(i % 9), static_cast<uint16_t>(1 + i % 3), static_cast<uint16_t>(i % 5),
                        depths[i % 8]});
    }
    return jobs;
}

// The result and every byte of the picture (VqQREncode) or of the target
// (VqQREncodeToImage).
std::vector<uint8_t> RunJob(const Job &job) {
    const QREncodeParams p = RequestOf(job);

    // Byte 0 holds the result code, so a request that fails must fail the same way in every run.
    std::vector<uint8_t> out(1);
    if (job.targetBits == 0) {
        ImageRecord image;
        ImageInit(&image);
        out[0] = static_cast<uint8_t>(VqQREncode(&p, &image));
        if (image.bits != nullptr) {
            // Rows hold one bit per pixel, padded to four bytes: a width of 33 gives 8 bytes a
            // row. The picture is copied out before ImageFree.
            out.insert(out.end(), image.bits, image.bits + (image.width + 31) / 32 * 4 * image.height);
            out.insert(out.end(), image.palette, image.palette + 8);
        }
        ImageFree(&image);
        return out;
    }
    const uint32_t side = 400;
    // The fixed fill makes pixels the call leaves alone compare equal between runs.
    std::vector<uint8_t> bits((job.targetBits * side + 31) / 32 * 4 * side, 0x5A);
    std::vector<uint8_t> palette(4 * 256);
    // Each four-byte entry repeats one value, wrapping below zero: entry 85 gives 0, entry 86
    // gives 253.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(255 - i / 4 * 3);
    ImageRecord target{};
    target.width = side;
    target.height = side;
    target.bitCount = job.targetBits;
    target.bits = bits.data();
    target.palette = palette.data();
    out[0] = static_cast<uint8_t>(VqQREncodeToImage(&p, &target, static_cast<int32_t>(job.data.size() % 50), 3));
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

TEST(Threads, ConcurrentRequestsGiveThePicturesOfSoloRuns) {
    const std::vector<Job> jobs = Jobs();
    std::vector<std::vector<uint8_t>> alone;
    for (const Job &job : jobs) alone.push_back(RunJob(job));
    // Without one known success, jobs that all failed alike would still match.
    ASSERT_EQ(alone[1][0], kResultOk);

    std::atomic<bool> go{false};
    // Each thread writes only its own element, read after the joins, so no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                // Thread 7 takes jobs 3, 14 and 25. As 5 and 32 share no factor, all threads start
                // on different jobs.
                const size_t j = static_cast<size_t>(t * 5 + round * 11) % jobs.size();
                if (RunJob(jobs[j]) != alone[j]) ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    go = true;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
