// Encode throughput through the exported functions, and the cost of the
// stages on their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "api/api.h"
#include "core/cpu.h"
#include "core/workspace.h"
#include "ecc/ecc.h"
#include "encode/encode.h"
#include "matrix/mask_scorer.h"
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

// Arguments of the stage benchmarks: version, level, processor path (its
// index in kCpuPaths). A path that this build or processor lacks is
// reported as an error.
bool TakePath(benchmark::State &state, vqqr::CpuPath &path) {
    path = vqqr::kCpuPaths[state.range(2)];
    state.SetLabel(vqqr::CpuPathName(path));
    if (vqqr::CpuCanRun(path)) return true;
    state.SkipWithError("path not run here");
    return false;
}

void StageArguments(benchmark::internal::Benchmark *b) {
    for (int64_t path = 0; path < static_cast<int64_t>(std::size(vqqr::kCpuPaths)); ++path) {
        for (int64_t version : {1, 5, 10, 40}) b->Args({version, kEcLevelM, path});
    }
}

// The request of a symbol of the version and level nearly filled by random
// bytes (held in bytes), its codewords built in ws on the path.
// The version and level are the stage arguments 0 and 1.
QREncodeParams FullSymbol(const benchmark::State &state, vqqr::CpuPath path, std::string &bytes,
                          vqqr::MatrixWorkspace &ws) {
    const auto version = static_cast<uint16_t>(state.range(0));
    const auto level = static_cast<uint16_t>(state.range(1));
    bytes.assign(static_cast<size_t>((vqqr::kDataCapacityBits[level][version] - 20) / 8), '\0');
    uint32_t seed = version;
    for (char &c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
    QREncodeParams p = Request(bytes, level, kMaskPatternAuto);
    p.version = version;
    vqqr::ClampRequest(p);
    vqqr::BuildDataCodewords(p, ws, path);
    return p;
}

// The matrix stage alone on a full symbol of random bytes: function
// patterns, placement, masking and the format and version cells, as bit
// lines; with the mask given (fourth argument 0..7) or chosen (8).
void BM_BuildModulePlanes(benchmark::State &state) {
    vqqr::CpuPath path;
    if (!TakePath(state, path)) return;
    std::string bytes;
    auto ws = std::make_unique<vqqr::MatrixWorkspace>();
    QREncodeParams p = FullSymbol(state, path, bytes, *ws);
    const auto mask = static_cast<uint16_t>(state.range(3));
    for (auto _ : state) {
        p.maskPattern = mask;
        vqqr::BuildModulePlanes(p, *ws, path);
        benchmark::DoNotOptimize(ws->darkCells.rows[0][0]);
    }
}
BENCHMARK(BM_BuildModulePlanes)->Apply([](benchmark::internal::Benchmark *b) {
    for (int64_t path = 0; path < static_cast<int64_t>(std::size(vqqr::kCpuPaths)); ++path) {
        for (int64_t version : {1, 3, 5, 10, 40}) {
            for (int64_t mask : {0, 8}) b->Args({version, kEcLevelM, path, mask});
        }
    }
});

// The mask scorer alone, on a symbol of random bytes packed once.
void BM_ScoreMaskCandidates(benchmark::State &state) {
    vqqr::CpuPath path;
    if (!TakePath(state, path)) return;
    std::string bytes;
    auto ws = std::make_unique<vqqr::MatrixWorkspace>();
    QREncodeParams p = FullSymbol(state, path, bytes, *ws);
    const int s = vqqr::SymbolSide(p.version);
    std::vector<uint8_t> bits(static_cast<size_t>(s * s));
    const uint32_t length = vqqr::FillBitSequence(p, *ws, bits.data());
    std::fill(std::begin(ws->matrix), std::end(ws->matrix), vqqr::kModuleLight);
    vqqr::DrawFunctionPatterns(p, *ws, vqqr::kFunctionDark, vqqr::kFunctionLight);
    vqqr::PlaceCodewordBits(p, *ws, vqqr::kModuleDark, vqqr::kModuleLight, bits.data(), length);
    vqqr::PackMaskCandidates(*ws, p.version);
    int32_t score[8];
    for (auto _ : state) {
        vqqr::ScoreMaskCandidates(*ws, p.version, p.ecLevel, path, score);
        benchmark::DoNotOptimize(score);
    }
}
BENCHMARK(BM_ScoreMaskCandidates)->Apply(StageArguments);

// Reed-Solomon and interleaving: the data codewords of a full symbol cut
// into blocks, each divided, all interleaved.
void BM_InterleaveBlocks(benchmark::State &state) {
    vqqr::CpuPath path;
    if (!TakePath(state, path)) return;
    QREncodeParams p = Request("x", static_cast<uint16_t>(state.range(1)), kMaskPatternAuto);
    p.version = static_cast<uint16_t>(state.range(0));
    vqqr::ClampRequest(p);
    auto ws = std::make_unique<vqqr::MatrixWorkspace>();
    uint32_t seed = p.version;
    for (uint8_t &c : ws->codewords) c = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    for (auto _ : state) {
        vqqr::InterleaveBlocks(p, *ws, path);
        benchmark::DoNotOptimize(ws->codewords[0]);
    }
}
BENCHMARK(BM_InterleaveBlocks)->Apply(StageArguments);

}  // namespace
