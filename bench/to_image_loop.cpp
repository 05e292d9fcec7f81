// VqQREncodeToImage as a host calls it: one case a process, the call in a
// plain loop on one target, against a memset of that target in the same
// process. Nothing else runs before it and the allocator keeps its defaults,
// so the heap is in the state the call itself leaves it in, as in a host's
// loop (vqqr_peer_bench runs every case in one process, whose heap the cases
// before have shaped). scripts/bench.sh starts it once a case:
//   vqqr_to_image_loop VERSION BITS     (VERSION 10 or 40, BITS 1, 4, 8 or 24)
// It prints one row: the case, the target's size, the medians per call of
// the two loops and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr double kBatchSeconds = 0.004;
constexpr int kWarmCalls = 20;
constexpr uint16_t kModuleSize = 20;
constexpr uint16_t kMargin = 10;
constexpr int kPaletteEntries = 256;
constexpr int kSideOfVersion10 = 57;
constexpr int kSideOfVersion40 = 177;
constexpr size_t kTextBytes = 200;
constexpr size_t kRandomBytes = 2331;
constexpr uint32_t kRandomSeed = 40;

// The inputs of vqqr_peer_bench's VqQREncodeToImage table: 200 bytes of text
// (10-M) and 2331 random bytes (40-M).
std::string Input(int version) {
    if (version == 10) {
        const std::string words =
            "Label 0042 for the parcel to Mr. Smith, 12 Station Road, Springfield; handle with care. ";
        std::string s;
        while (s.size() < kTextBytes) s += words;
        s.resize(kTextBytes);
        return s;
    }
    std::mt19937 generator(kRandomSeed);
    std::string s(kRandomBytes, '\0');
    for (char &c : s) c = static_cast<char>(generator() & 0xFF);
    return s;
}

template <typename Call>
long BatchFor(Call call) {
    long batch = 1;
    for (;;) {
        const auto start = Clock::now();
        for (long i = 0; i < batch; ++i) call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds >= kBatchSeconds / 4) return std::max(1L, static_cast<long>(batch * kBatchSeconds / seconds));
        batch *= 4;
    }
}

template <typename Call>
double TimeBatch(Call call, long batch) {
    const auto start = Clock::now();
    for (long i = 0; i < batch; ++i) call();
    return std::chrono::duration<double>(Clock::now() - start).count() / batch;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const int version = argc == 3 ? std::atoi(argv[1]) : 0;
    const int bits = argc == 3 ? std::atoi(argv[2]) : 0;
    if ((version != 10 && version != 40) || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
        std::fprintf(stderr, "usage: vqqr_to_image_loop 10|40 1|4|8|24\n");
        return 2;
    }
    const std::string data = Input(version);
    QREncodeParams p;
    VqQREncodeInit(&p);
    p.data = reinterpret_cast<const uint8_t *>(data.data());
    p.dataLength = static_cast<int32_t>(data.size());
    p.moduleSize = kModuleSize;
    p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = kMargin;

    const uint32_t side = (version == 10 ? kSideOfVersion10 : kSideOfVersion40) * kModuleSize + 2 * kMargin;
    const size_t stride = (static_cast<size_t>(bits) * side + 31) / 32 * 4;
    const size_t bytes = stride * side;
    // The host's target and its palette, a grey ramp.
    uint8_t *const pixels = static_cast<uint8_t *>(std::malloc(bytes));
    uint8_t *const palette = static_cast<uint8_t *>(std::malloc(kPaletteEntries * 4));
    if (pixels == nullptr || palette == nullptr) return 1;
    std::memset(pixels, 0x55, bytes);
    for (int i = 0; i < kPaletteEntries; ++i) {
        for (int b = 0; b < 3; ++b) palette[4 * i + b] = static_cast<uint8_t>(i);
        palette[4 * i + 3] = 0;
    }
    ImageRecord target{};
    target.width = side;
    target.height = side;
    target.bitCount = static_cast<uint16_t>(bits);
    target.bits = pixels;
    target.palette = palette;

    bool ok = true;
    auto draw = [&] { ok = VqQREncodeToImage(&p, &target, 0, 0) == kResultOk && ok; };
    auto fill = [&] {
        std::memset(pixels, 0xFF, bytes);
        asm volatile("" : : "r"(pixels) : "memory");
    };
    for (int i = 0; i < kWarmCalls; ++i) {
        draw();
        fill();
    }
    const long drawBatch = BatchFor(draw);
    const long fillBatch = BatchFor(fill);
    std::vector<double> drawTimes, fillTimes;
    for (int r = 0; r < kRounds; ++r) {
        drawTimes.push_back(TimeBatch(draw, drawBatch));
        fillTimes.push_back(TimeBatch(fill, fillBatch));
    }
    if (!ok) {
        std::fprintf(stderr, "vqqr_to_image_loop: VqQREncodeToImage failed\n");
        return 1;
    }
    const double d = Median(drawTimes), f = Median(fillTimes);
    std::printf("| %d-M | %d | %u x %u, %zu bytes | %.2f us | %.2f us | %.2f |\n", version, bits, side, side, bytes,
                d * 1e6, f * 1e6, d / f);
    std::free(pixels);
    std::free(palette);
    return 0;
}
