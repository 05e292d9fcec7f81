// The fast stages on every processor path this machine runs, each against
// its plain twin: the mask scorer against the literal penalty rule, the
// Reed-Solomon division against plain long division. (The codeword
// placement is held to the order written out in planes_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "ecc/ecc.h"
#include "ecc/galois.h"
#include "encode/encode.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"
#include "support/candidates.h"
#include "support/paths.h"
#include "support/request.h"

using namespace vqqr;

namespace {

std::vector<int32_t> FastCandidateScores(const QREncodeParams &p, const MatrixWorkspace &placed, CpuPath path) {
    auto ws = std::make_unique<MatrixWorkspace>(placed);
    QREncodeParams q = p;
    int32_t score[8];
    ScoreMasks(q, *ws, path, score);
    return {score, score + 8};
}

// Bytes that fill most of the version at the level in byte mode.
std::string FillingBytes(uint16_t version, uint16_t level, uint32_t seed) {
    const int length = (kDataCapacityBits[level][version] - 20) / 8;
    std::string data;
    for (int i = 0; i < length; ++i) data += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
    return data;
}

// The error correction codewords of one block by the plain twin.
std::vector<uint8_t> PlainRemainder(const std::vector<uint8_t> &data, int n) {
    std::vector<uint8_t> ec(static_cast<size_t>(n));
    DivideByGenerator(data.data(), static_cast<int32_t>(data.size()), n, ec.data());
    return ec;
}

}  // namespace

// Every count of error correction codewords a block has (7..30) and a sample
// of data lengths from 1 to 153, each with two layouts of blocks: one, a few,
// a dozen and sixteen, one vector of lanes, one more, two, the most a symbol
// has; with and without a group of blocks one codeword longer. Data and error correction codewords
// are interleaved as a symbol holds them, each in storage of its exact size;
// a byte after the last error correction codeword shows that nothing past it
// is written.
TEST(ReedSolomon, EveryPathGivesTheCodewordsOfPlainDivision) {
    const std::vector<CpuPath> paths = RunnablePaths();
    ASSERT_FALSE(paths.empty());
    struct Layout {
        int32_t blocks, longFrom;
    };
    const Layout layouts[] = {{1, 1},   {2, 1},   {4, 2},   {5, 5},   {12, 7},  {16, 3},  {31, 9},
                              {32, 32}, {33, 1},  {49, 18}, {64, 64}, {65, 64}, {81, 20}, {81, 81}};
    const int32_t lengths[] = {1, 2, 9, 15, 16, 24, 45, 63, 64, 96, 117, 122, 152, 153};
    constexpr uint8_t kUnwritten = 0xA5;
    uint32_t seed = 17;
    int layoutIndex = 0;
    for (int n = static_cast<int>(kMinBlockEcCodewords); n <= static_cast<int>(kMaxBlockEcCodewords); ++n) {
        for (int32_t dataCount : lengths) {
            for (int twice = 0; twice < 2; ++twice) {
                const Layout &layout = layouts[layoutIndex++ % std::size(layouts)];
                const int32_t longBlocks = layout.blocks - layout.longFrom;
                std::vector<uint8_t> data(static_cast<size_t>(dataCount * layout.blocks + longBlocks));
                for (uint8_t &b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
                std::vector<std::vector<uint8_t>> expected;
                for (int32_t j = 0; j < layout.blocks; ++j) {
                    std::vector<uint8_t> block;
                    for (int32_t t = 0; t < dataCount; ++t) block.push_back(data[static_cast<size_t>(t * layout.blocks + j)]);
                    if (j >= layout.longFrom) block.push_back(data[static_cast<size_t>(dataCount * layout.blocks + j - layout.longFrom)]);
                    expected.push_back(PlainRemainder(block, n));
                }
                for (CpuPath path : paths) {
                    std::vector<uint8_t> ec(static_cast<size_t>(n * layout.blocks) + 1, kUnwritten);
                    ComputeRemainders(data.data(), layout.blocks, layout.longFrom, dataCount, n, ec.data(), path);
                    bool same = ec.back() == kUnwritten;
                    for (int32_t j = 0; j < layout.blocks; ++j) {
                        for (int u = 0; u < n; ++u) same = same && ec[static_cast<size_t>(u * layout.blocks + j)] == expected[j][u];
                    }
                    EXPECT_TRUE(same) << CpuPathName(path) << " ec " << n << " data " << dataCount << " blocks "
                                      << layout.blocks << " long from " << layout.longFrom;
                }
            }
        }
    }
}

// Every version kind the scorers tell apart: three lines to a word (1), two
// (2, 3), one line to one, two and three words (4..9, 10..26, 27..40), at
// every level, with data that fills the symbol, short text and digits.
TEST(MaskScorers, EveryPathGivesTheScoresOfTheLiteralRule) {
    const std::vector<CpuPath> paths = RunnablePaths();
    ASSERT_FALSE(paths.empty());
    for (uint16_t version : {1, 2, 3, 4, 5, 9, 10, 26, 27, 40}) {
        for (uint16_t level = 0; level < 4; ++level) {
            const std::vector<std::string> inputs = {FillingBytes(version, level, version * 4u + level), "x",
                                                     std::string(static_cast<size_t>(version) * 3, '7')};
            for (const std::string &data : inputs) {
                QREncodeParams p = MakeRequest(data, version, level);
                auto placed = PlacedSymbol(p);
                ASSERT_NE(placed, nullptr);
                const std::vector<int32_t> literal = LiteralCandidateScores(p, *std::make_unique<MatrixWorkspace>(*placed));
                for (CpuPath path : paths) {
                    EXPECT_EQ(FastCandidateScores(p, *placed, path), literal)
                        << CpuPathName(path) << " version " << version << " level " << level << " length "
                        << data.size();
                }
            }
        }
    }
}

// The scorer's per-byte counters are flushed every few lines; a candidate
// whose free cells are all of one colour comes nearest to overflowing them.
// Lines of one word (version 4), two (21) and three (40).
TEST(MaskScorers, CandidatesOfOneColourScoreAsTheLiteralRule) {
    const std::vector<CpuPath> paths = RunnablePaths();
    for (uint16_t version : {4, 21, 40}) {
        QREncodeParams p = MakeRequest("x", version, kEcLevelL);
        auto placed = PlacedSymbol(p);
        ASSERT_NE(placed, nullptr);
        const int s = SymbolSide(version);
        for (uint32_t mask = 0; mask < 8; ++mask) {
            for (uint8_t colour : {kModuleDark, kModuleLight}) {
                auto ws = std::make_unique<MatrixWorkspace>(*placed);
                for (int x = 0; x < s; ++x) {
                    for (int y = 0; y < s; ++y) {
                        uint8_t &cell = Cell(ws->matrix, x, y);
                        if (cell != kModuleDark && cell != kModuleLight) continue;
                        cell = MaskCondition(mask, y, x) ? static_cast<uint8_t>(kModuleLight - colour) : colour;
                    }
                }
                const std::vector<int32_t> literal = LiteralCandidateScores(p, *std::make_unique<MatrixWorkspace>(*ws));
                for (CpuPath path : paths) {
                    EXPECT_EQ(FastCandidateScores(p, *ws, path), literal)
                        << CpuPathName(path) << " version " << version << " mask " << mask << " colour "
                        << int{colour};
                }
            }
        }
    }
}

// The scorer's whole-number balance term against the rule's double-precision
// one, at and beside every 5 % step of every symbol size.
TEST(MaskScorers, BalanceInWholeNumbersEqualsTheRule) {
    for (int version = 1; version <= kMaxVersion; ++version) {
        const int n = SymbolSide(version);
        const int cells = n * n;
        std::vector<int> counts;
        for (int step = 0; step <= 20; ++step) {
            for (int d = step * cells / 20 - 1; d <= step * cells / 20 + 1; ++d) {
                if (d >= 0 && d <= cells) counts.push_back(d);
            }
        }
        std::vector<uint8_t> m(kMatrixCells, kModuleLight);
        int dark = 0;
        for (int d : counts) {
            for (; dark < d; ++dark) Cell(m.data(), dark % n, dark / n) = kModuleDark;
            EXPECT_EQ(BalancePenalty(d, n), PenaltyBalance(m.data(), n)) << "n " << n << " dark " << d;
        }
    }
}
