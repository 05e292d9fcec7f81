// Encode throughput through the exported functions, and the cost of the
// stages on their own.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "api/api.h"
#include "core/workspace.h"
#include "matrix/matrix.h"

namespace {

std::string Text(size_t length) {
    std::string text;
    const std::string pattern = "https://example.com/item?id=0123456789&q=";
    while (text.size() < length) text += pattern;
    text.resize(length);
    return text;
}

QREncodeParams Request(const std::string &text, uint16_t level, uint16_t mask) {
    QREncodeParams p;
    VqQREncodeInit(&p);
    p.data = reinterpret_cast<const uint8_t *>(text.data());
    p.dataLength = static_cast<int32_t>(text.size());
    p.ecLevel = level;
    p.maskPattern = mask;
    p.moduleSize = 1;
    return p;
}

// Arguments: input length, level, mask (8 = automatic).
void BM_Encode(benchmark::State &state) {
    const std::string text = Text(static_cast<size_t>(state.range(0)));
    const QREncodeParams p = Request(text, static_cast<uint16_t>(state.range(1)),
                                     static_cast<uint16_t>(state.range(2)));
    ImageRecord image;
    ImageInit(&image);
    for (auto _ : state) {
        if (VqQREncode(&p, &image) != kResultOk) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(image.bits);
    }
    ImageFree(&image);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Encode)
    ->Args({8, kEcLevelM, kMaskPatternAuto})
    ->Args({8, kEcLevelM, 3})
    ->Args({100, kEcLevelM, kMaskPatternAuto})
    ->Args({500, kEcLevelQ, kMaskPatternAuto})
    ->Args({2953, kEcLevelL, kMaskPatternAuto})
    ->Args({2953, kEcLevelL, 3});

void BM_EncodeToImage24(benchmark::State &state) {
    const std::string text = Text(100);
    QREncodeParams p = Request(text, kEcLevelM, kMaskPatternAuto);
    p.moduleSize = 4;
    std::vector<uint8_t> pixels(static_cast<size_t>((24 * 400 + 31) / 32 * 4) * 400);
    ImageRecord target{};
    target.width = 400;
    target.height = 400;
    target.bitCount = 24;
    target.bits = pixels.data();
    for (auto _ : state) {
        if (VqQREncodeToImage(&p, &target, 0, 0) != kResultOk) state.SkipWithError("encode failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EncodeToImage24);

// The matrix stage alone: function patterns, placement and mask selection,
// as bit lines.
void BM_BuildModulePlanes(benchmark::State &state) {
    const std::string text = Text(static_cast<size_t>(state.range(0)));
    QREncodeParams p = Request(text, kEcLevelL, kMaskPatternAuto);
    auto ws = std::make_unique<vqqr::SymbolWorkspace>();
    vqqr::ClampRequest(p);
    vqqr::BuildDataCodewords(p, *ws);
    for (auto _ : state) {
        p.maskPattern = kMaskPatternAuto;
        vqqr::BuildModulePlanes(p, *ws, vqqr::SelectCpuPath());
        benchmark::DoNotOptimize(ws->darkCells.rows[0][0]);
    }
}
BENCHMARK(BM_BuildModulePlanes)->Arg(8)->Arg(2953);

}  // namespace
