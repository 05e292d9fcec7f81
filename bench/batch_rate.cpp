// The library's own rate on the serials of the batch benchmark: SN-000001 to
// SN-010000 encoded to 1-bit pictures at 4 pixels a module with 4-module
// margins (the tool's defaults), on 1 and on 2 threads, each thread its share
// of the serials; the median of 5 rounds. What the tool's --batch adds on top
// of this is the PNG and the file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"

namespace {

constexpr int kSerials = 10000;
constexpr int kRounds = 5;
constexpr uint16_t kModuleSize = 4;
constexpr uint16_t kMargin = 4 * kModuleSize;

bool EncodeShare(const std::vector<std::string> &serials, unsigned first, unsigned step) {
    QREncodeParams params;
    VqQREncodeInit(&params);
    params.moduleSize = kModuleSize;
    params.marginLeft = params.marginRight = params.marginTop = params.marginBottom = kMargin;
    bool ok = true;
    for (std::size_t i = first; i < serials.size(); i += step) {
        ImageRecord image;
        ImageInit(&image);
        params.data = reinterpret_cast<const uint8_t *>(serials[i].data());
        params.dataLength = static_cast<int32_t>(serials[i].size());
        ok = VqQREncode(&params, &image) == kResultOk && ok;
        ImageFree(&image);
    }
    return ok;
}

double SerialsPerSecond(const std::vector<std::string> &serials, unsigned threads) {
    std::vector<double> rates;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back([&, t] { EncodeShare(serials, t, threads); });
        for (std::thread &thread : pool) thread.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rates.push_back(static_cast<double>(serials.size()) / seconds);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

}  // namespace

int main() {
    std::vector<std::string> serials;
    for (int i = 1; i <= kSerials; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "SN-%06d", i);
        serials.emplace_back(text);
    }
    if (!EncodeShare(serials, 0, 1)) {
        std::fprintf(stderr, "batch_rate: an encode failed\n");
        return 1;
    }
    for (unsigned threads : {1u, 2u})
        std::printf("library, %u thread%s: %.0f serials a second\n", threads, threads == 1 ? "" : "s",
                    SerialsPerSecond(serials, threads));
    return 0;
}
