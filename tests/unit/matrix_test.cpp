/*
 * Checks the steps that turn codewords into a finished module matrix, one stage at a time, against
 * counts, cells and scores worked out from the QR standard. The helpers build on one another: a
 * workspace is filled light, function patterns are drawn in their own two values, and bits are
 * then placed into the cells that are still light. That value split is the state the tests share,
 * since it tells free cells from function cells until normalisation removes it. Later tests take
 * the penalty rules and masks on hand-made matrices, then run the whole chain, where codewords
 * must be built before the matrix and the patterns drawn before the bits are placed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "ecc/ecc.h"
#include "matrix/matrix.h"
#include "matrix/mask_scorer.h"
#include "support/candidates.h"
#include "support/request.h"

using namespace vqqr;

namespace {

using CellSet = std::set<std::pair<int, int>>;

// A workspace whose matrix holds the function patterns of the version.
std::unique_ptr<MatrixWorkspace> Patterns(uint16_t version) {
    auto ws = MakeWorkspace();
    const QREncodeParams p = MakeRequest("x", version);
    // The fill has to come before the drawing: a cell still equal to kModuleLight afterwards is
    // what the tests count as free, because the patterns use the two kFunction values instead.
    std::fill(std::begin(ws->matrix), std::end(ws->matrix), kModuleLight);
    DrawFunctionPatterns(p, *ws, kFunctionDark, kFunctionLight);
    return ws;
}

int CountCells(const MatrixWorkspace &ws, int s, uint8_t value) {
    // Looks at the top-left s x s square, so passing kMatrixSide instead of the symbol's side
    // takes in the cells outside the symbol too.
    int n = 0;
    for (int x = 0; x < s; ++x) {
        // The comparison binds tighter than the addition, so a match adds 1 and a mismatch adds 0.
        for (int y = 0; y < s; ++y) n += Cell(ws.matrix, x, y) == value;
    }
    return n;
}

// The free cells that hold dark after placing `ones` one bits, then zeros.
CellSet DarkAfterPlacing(uint16_t version, uint32_t ones) {
    auto ws = Patterns(version);
    const QREncodeParams p = MakeRequest("x", version);
    const int s = SymbolSide(version);
    std::vector<uint8_t> bits(static_cast<size_t>(s * s), 0);
    // The count of ones must not exceed s * s, or the fill runs past the buffer; the largest used
    // here is 352 of 625, for version 2.
    std::fill(bits.begin(), bits.begin() + ones, 1);
    PlaceCodewordBits(p, *ws, kModuleDark, kModuleLight, bits.data(), ones);
    CellSet dark;
    for (int x = 0; x < s; ++x) {
        for (int y = 0; y < s; ++y) {
            // Dark function cells hold kFunctionDark, a different value, so they stay out of the
            // set.
            if (Cell(ws->matrix, x, y) == kModuleDark) dark.insert({x, y});
        }
    }
    return dark;
}

uint32_t Bits(const char *text) {
    // Reads the most significant digit first, doubling before each add: "101" gives 1, 2, 5. The
    // text must consist of 0 and 1 and have at most 32 digits to fit.
    uint32_t v = 0;
    for (; *text; ++text) v = v * 2 + static_cast<uint32_t>(*text - '0');
    return v;
}

// The exclusive or leaves a one bit wherever the two words differ, so counting ones gives the
// distance.
int HammingDistance(uint32_t a, uint32_t b) { return __builtin_popcount(a ^ b); }

// Long division of a code word by its generator, bit by bit.
uint32_t Remainder(uint32_t word, uint32_t generator, int degree, int length) {
    // The generator's top bit is bit `degree`, so shifting by bit - degree lines it up with the
    // set bit and clears it. For 15 bits and degree 10 the shifts run from 4 down to 0, and what
    // stays lies below bit 10; zero means the word is a multiple of the generator.
    for (int bit = length - 1; bit >= degree; --bit) {
        if (word & (1u << bit)) word ^= generator << (bit - degree);
    }
    return word;
}

// An n x n region (stride 177) filled with a checkerboard: no runs, no
// blocks, no finder-like pattern, half dark.
std::vector<uint8_t> Checkerboard(int n) {
    // The buffer is a full matrix because Cell steps by the full stride whatever n is; cells
    // outside the n x n region stay light.
    std::vector<uint8_t> m(kMatrixCells, kModuleLight);
    for (int x = 0; x < n; ++x) {
        // Cell (0, 0) is dark, so an odd side has one more dark cell than light: 221 against 220
        // for n = 21.
        for (int y = 0; y < n; ++y) Cell(m.data(), x, y) = (x + y) % 2 ? kModuleLight : kModuleDark;
    }
    return m;
}

}  // namespace

TEST(FunctionPatterns, LeaveExactlyTheCodewordModulesFree) {
    for (uint16_t version = 1; version <= 40; ++version) {
        auto ws = Patterns(version);
        const int s = SymbolSide(version);
        const EcBlockRow &row = EcBlocksFor(version, kEcLevelM);
        const int total = static_cast<int>(row.blocks1 * row.total1 + row.blocks2 * row.total2);
        // Free cells must equal the codeword bits plus the remainder bits. Version 1 has 26
        // codewords and no remainder, hence 208; version 2 has 44 and 7 remainder bits, hence 8 *
        // 44 + 7 = 359. The total number of codewords is the same at each error correction level,
        // so level M stands for the others.
        EXPECT_EQ(CountCells(*ws, s, kModuleLight), 8 * total + static_cast<int>(kRemainderBits[version]))
            << version;
        // The three values must add up to the whole square, which shows that no cell holds a
        // fourth value.
        EXPECT_EQ(CountCells(*ws, s, kModuleLight) + CountCells(*ws, s, kFunctionDark) +
                      CountCells(*ws, s, kFunctionLight),
                  s * s)
            << version;
        EXPECT_EQ(CountCells(*ws, kMatrixSide, kModuleLight) - CountCells(*ws, s, kModuleLight),
                  kMatrixCells - s * s)
            << "cells outside the symbol are not drawn";
    }
    struct Known {
        uint16_t version;
        int freeCells;
    };
    // Written-out counts, so that an error shared by the drawing and the block tables would still
    // show.
    for (const Known &k : {Known{1, 208}, Known{2, 359}, Known{7, 1568}, Known{40, 29648}}) {
        EXPECT_EQ(CountCells(*Patterns(k.version), SymbolSide(k.version), kModuleLight), k.freeCells);
    }
}

TEST(FunctionPatterns, DrawTheNamedCells) {
    auto v1 = Patterns(1);
    // These are the timing cells between the finder patterns of a side of 21, in row 6 and in
    // column 6: dark on even coordinates, light on odd ones.
    for (int x = 8; x <= 12; ++x) {
        EXPECT_EQ(Cell(v1->matrix, x, 6), x % 2 == 0 ? kFunctionDark : kFunctionLight) << x;
        EXPECT_EQ(Cell(v1->matrix, 6, x), x % 2 == 0 ? kFunctionDark : kFunctionLight) << x;
    }
    EXPECT_EQ(Cell(v1->matrix, 8, 13), kFunctionDark) << "dark module";
    // The top right finder covers x from 14 to 20, so (17, 3) is its centre and (15, 1) lies in
    // its light ring; (7, 7) is the separator corner of the top left one.
    EXPECT_EQ(Cell(v1->matrix, 21 - 4, 3), kFunctionDark);
    EXPECT_EQ(Cell(v1->matrix, 21 - 6, 1), kFunctionLight);
    EXPECT_EQ(Cell(v1->matrix, 7, 7), kFunctionLight);
    EXPECT_EQ(Cell(v1->matrix, 8, 8), kFunctionDark);

    auto v2 = Patterns(2);
    // From the centre of the alignment pattern outwards: dark centre, light ring one cell away,
    // dark ring two cells away.
    EXPECT_EQ(Cell(v2->matrix, 18, 18), kFunctionDark);
    EXPECT_EQ(Cell(v2->matrix, 17, 18), kFunctionLight);
    EXPECT_EQ(Cell(v2->matrix, 16, 16), kFunctionDark);

    auto v7 = Patterns(7);
    // The centres are at 6, 22 and 38 in both directions. Of the nine combinations (6, 6), (38, 6)
    // and (6, 38) are left out, because finder patterns stand there.
    for (auto [x, y] : {std::pair{22, 6}, {6, 22}, {22, 22}, {38, 22}, {22, 38}, {38, 38}}) {
        EXPECT_EQ(Cell(v7->matrix, x, y), kFunctionDark) << x << "," << y;
        EXPECT_EQ(Cell(v7->matrix, x + 1, y), kFunctionLight) << x << "," << y;
        EXPECT_EQ(Cell(v7->matrix, x + 2, y), kFunctionDark) << x << "," << y;
    }
    // The two version blocks start at 45 - 11 = 34 and mirror each other across the diagonal.
    // Before DrawVersionInfo they are held as dark function cells, which keeps codeword bits out
    // of them.
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(Cell(v7->matrix, 34 + i % 3, i / 3), kFunctionDark);
        EXPECT_EQ(Cell(v7->matrix, i / 3, 34 + i % 3), kFunctionDark);
    }
}

TEST(PlaceCodewordBits, FollowsTheZigZagFromTheBottomRight) {
    // Eight bits fill the two rightmost columns upwards, the right cell of each row before the
    // left one.
    EXPECT_EQ(DarkAfterPlacing(1, 8), (CellSet{{20, 20}, {19, 20}, {20, 19}, {19, 19}, {20, 18},
                                              {19, 18}, {20, 17}, {19, 17}}));
    // In columns 20 and 19, rows 20 to 9 are free and rows 0 to 8 belong to function cells: 12
    // rows of two cells take exactly 24 bits.
    const CellSet firstPair = DarkAfterPlacing(1, 24);
    EXPECT_EQ(firstPair.size(), 24u);
    for (auto [x, y] : firstPair) {
        EXPECT_TRUE(x >= 19 && y >= 9) << x << "," << y;
    }
    // Bit 25 moves on to columns 18 and 17, where the direction turns downwards, so it lands in
    // the topmost free row.
    EXPECT_EQ(DarkAfterPlacing(1, 25).count({18, 9}), 1u) << "the second pair starts at the top";
    CellSet all = DarkAfterPlacing(1, 208);
    EXPECT_EQ(all.size(), 208u);
    CellSet allButLast = DarkAfterPlacing(1, 207);
    // Placing one bit fewer must lose exactly the cell that the last bit fills, so the sets match
    // once that cell is removed.
    all.erase({0, 12});
    EXPECT_EQ(all, allButLast) << "the last free cell is (0, 12)";

    // Version 2: 44 codewords of ones, then the seven zero remainder bits.
    const CellSet dark = DarkAfterPlacing(2, 44 * 8);
    // The last column pair runs downwards and ends in row 16, above the separator of the bottom
    // left finder; these are its final seven cells. They stay light, leaving 359 - 7 = 352 dark.
    for (auto [x, y] : {std::pair{0, 13}, {1, 14}, {0, 14}, {1, 15}, {0, 15}, {1, 16}, {0, 16}}) {
        EXPECT_EQ(dark.count({x, y}), 0u) << x << "," << y;
    }
    EXPECT_EQ(dark.size(), 352u);
}

TEST(PlaceCodewordBits, LeavesFunctionCellsAlone) {
    for (uint16_t version : {1, 7, 40}) {
        auto before = Patterns(version);
        auto after = Patterns(version);
        const int s = SymbolSide(version);
        const std::vector<uint8_t> ones(static_cast<size_t>(s * s), 1);
        // More bits are handed over than there are free cells, 441 for 208 in version 1, so this
        // also checks that the surplus overwrites nothing.
        PlaceCodewordBits(MakeRequest("x", version), *after, kModuleDark, kModuleLight, ones.data(),
                          static_cast<uint32_t>(s * s));
        for (int x = 0; x < s; ++x) {
            for (int y = 0; y < s; ++y) {
                const uint8_t was = Cell(before->matrix, x, y);
                const uint8_t expected = was != kModuleLight ? was : kModuleDark;
                EXPECT_EQ(Cell(after->matrix, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(FormatAndVersionInfo, SequencesAreTheStandardsBchCodes) {
    // The index is the five data bits, level indicator then mask number. Entry 0 has zero data and
    // zero check bits, so it equals the fixed pattern that the standard combines with each
    // sequence.
    EXPECT_EQ(kFormatBits[0], Bits("101010000010010"));
    EXPECT_EQ(kFormatBits[8], Bits("111011111000100"));
    EXPECT_EQ(kFormatBits[23], Bits("000100000111011"));
    EXPECT_EQ(kFormatBits[24], Bits("011010101011111"));
    EXPECT_EQ(kVersionBits[7], Bits("000111110010010100"));
    EXPECT_EQ(kVersionBits[8], 0x085BCu);
    EXPECT_EQ(kVersionBits[40], 0x28C69u);
    for (uint32_t i = 0; i < 32; ++i) {
        // Removing the fixed pattern first is needed for the two checks below: only then are the
        // top five bits the index and the word a multiple of the generator.
        const uint32_t word = kFormatBits[i] ^ Bits("101010000010010");
        EXPECT_EQ(word >> 10, i);
        EXPECT_EQ(Remainder(word, 0x537, 10, 15), 0u) << i;
        // A distance of at least 7 between any two sequences is what lets a reader correct up to
        // three wrong bits. The fixed pattern cancels out in the comparison.
        for (uint32_t j = 0; j < i; ++j) EXPECT_GE(HammingDistance(kFormatBits[i], kFormatBits[j]), 7);
    }
    for (uint32_t v = 1; v <= 40; ++v) {
        // Symbols below version 7 carry no version information, so their entries are zero and must
        // skip the code checks, whose top six bits would otherwise have to equal v.
        if (v < 7) {
            EXPECT_EQ(kVersionBits[v], 0u);
            continue;
        }
        EXPECT_EQ(kVersionBits[v] >> 12, v);
        EXPECT_EQ(Remainder(kVersionBits[v], 0x1F25, 12, 18), 0u) << v;
        for (uint32_t w = 7; w < v; ++w) EXPECT_GE(HammingDistance(kVersionBits[v], kVersionBits[w]), 8);
    }
}

TEST(FormatAndVersionInfo, DrawBothCopiesAndTheDarkModule) {
    auto ws = Patterns(1);
    QREncodeParams p = MakeRequest("x", 1, kEcLevelM);
    p.maskPattern = 0;
    DrawFormatInfo(p, *ws, kModuleDark, kModuleLight);
    // Level M with mask 0 selects entry 0, 101010000010010. Its lowest bit, 0, lies at (8, 0) and
    // (20, 8), and its highest bit, 1, at (0, 8) and (8, 20).
    EXPECT_EQ(Cell(ws->matrix, 8, 0), kModuleLight);
    EXPECT_EQ(Cell(ws->matrix, 8, 1), kModuleDark);
    EXPECT_EQ(Cell(ws->matrix, 0, 8), kModuleDark);
    EXPECT_EQ(Cell(ws->matrix, 20, 8), kModuleLight);
    EXPECT_EQ(Cell(ws->matrix, 8, 20), kModuleDark);
    EXPECT_EQ(Cell(ws->matrix, 8, 13), kModuleDark);
    // Of the 441 - 208 = 233 function cells, two copies of 15 bits and the dark module now hold
    // module values, so 202 keep a function value.
    EXPECT_EQ(CountCells(*ws, 21, kFunctionDark) + CountCells(*ws, 21, kFunctionLight),
              441 - 208 - 31)
        << "31 cells written";
    const auto untouched = Patterns(1);
    auto again = Patterns(1);
    // Version 1 has no version blocks, so the call must leave the matrix as it was.
    DrawVersionInfo(p, *again, kModuleDark, kModuleLight);
    EXPECT_TRUE(std::equal(std::begin(again->matrix), std::end(again->matrix), untouched->matrix));

    auto v7 = Patterns(7);
    QREncodeParams p7 = MakeRequest("x", 7);
    DrawVersionInfo(p7, *v7, kModuleDark, kModuleLight);
    // The lowest bit comes first: 000111110010010100 ends in 100, so x = 34, 35 and 36 of row 0
    // read light, light, dark. The highest bit, 0, ends up at (5, 36).
    EXPECT_EQ(Cell(v7->matrix, 34, 0), kModuleLight);
    EXPECT_EQ(Cell(v7->matrix, 35, 0), kModuleLight);
    EXPECT_EQ(Cell(v7->matrix, 36, 0), kModuleDark);
    EXPECT_EQ(Cell(v7->matrix, 0, 36), kModuleDark);
    EXPECT_EQ(Cell(v7->matrix, 5, 36), kModuleLight);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(Cell(v7->matrix, 34 + i % 3, i / 3), Cell(v7->matrix, i / 3, 34 + i % 3));
    }
}

TEST(Penalty, RunsCountFiveOrMoreEqualCells) {
    auto m = Checkerboard(21);
    EXPECT_EQ(PenaltyScore(m.data(), 21), 0);
    // Cell (2, 3) is light and its neighbours at x = 1 and x = 7 are dark, so the light run spans
    // x = 2 to 6 exactly. The columns crossed get runs of three at most, which score nothing.
    for (int x = 2; x < 7; ++x) Cell(m.data(), x, 3) = Cell(m.data(), 2, 3);
    EXPECT_EQ(PenaltyRuns(m.data(), 21), 3) << "a run of exactly 5";
    m = Checkerboard(21);
    for (int x = 2; x < 6; ++x) Cell(m.data(), x, 3) = Cell(m.data(), 2, 3);
    // On the checkerboard (6, 3) is already light and would stretch the run to five; turning it
    // dark stops the run at x = 5.
    Cell(m.data(), 6, 3) = static_cast<uint8_t>(255 - Cell(m.data(), 2, 3));
    EXPECT_EQ(PenaltyRuns(m.data(), 21), 0) << "a run of 4";
    m = Checkerboard(21);
    for (int x = 0; x < 21; ++x) Cell(m.data(), x, 3) = kModuleLight;
    // A run scores 3 for its first five cells and 1 for each further one: 3 + 16 = 19.
    EXPECT_EQ(PenaltyRuns(m.data(), 21), 19) << "a whole row";

    std::vector<uint8_t> light(kMatrixCells, kModuleLight);
    // The 21 rows and the 21 columns are each one run of 21 cells. The 2 x 2 blocks overlap, so 20
    // * 20 positions score 3 each.
    EXPECT_EQ(PenaltyRuns(light.data(), 21), 2 * 21 * 19);
    EXPECT_EQ(PenaltyBlocks(light.data(), 21), 3 * 20 * 20);
    EXPECT_EQ(PenaltyBalance(light.data(), 21), 100);
}

TEST(Penalty, FinderLikePatternsJumpSevenCellsAfterAHit) {
    const uint8_t pattern[7] = {0, 255, 0, 0, 0, 255, 0};
    struct Case {
        std::vector<int> starts;  // where a copy of the pattern begins in row 0
        int32_t expected;
    };
    // The cells around the copies are dark, so a hit needs no light cells beside it. Starts 0 and
    // 7 give two hits of 40; with 0 and 6 the copies share cell 6, and since the search resumes at
    // 7 after the first hit, the second is passed over. Start 14 ends on the last cell of the row.
    for (const Case &c : {Case{{0}, 40}, Case{{0, 7}, 80}, Case{{0, 6}, 40}, Case{{14}, 40}}) {
        std::vector<uint8_t> m(kMatrixCells, kModuleDark);
        for (int start : c.starts) {
            for (int k = 0; k < 7; ++k) Cell(m.data(), start + k, 0) = pattern[k];
        }
        EXPECT_EQ(PenaltyFinderLike(m.data(), 21), c.expected) << c.starts.size();
    }
}

TEST(Penalty, BalanceStepsAtFortyFiveAndFiftyFivePercent) {
    struct Case {
        int dark;
        int32_t expected;
    };
    // Of 441 cells, 198 are 44.9 percent and 199 are 45.1, while 242 are 54.9 and 243 are 55.1, so
    // each pair straddles a step. All dark or all light is 50 points off the middle: ten steps of
    // 10.
    for (const Case &c : {Case{198, 10}, Case{199, 0}, Case{242, 0}, Case{243, 10}, Case{441, 100},
                          Case{0, 100}, Case{221, 0}}) {
        std::vector<uint8_t> m(kMatrixCells, kModuleLight);
        for (int i = 0; i < c.dark; ++i) Cell(m.data(), i % 21, i / 21) = kModuleDark;
        EXPECT_EQ(PenaltyBalance(m.data(), 21), c.expected) << c.dark;
    }
}

TEST(Masks, InvertOnlyDataCellsWhereTheConditionHolds) {
    std::vector<uint8_t> m(kMatrixCells, kModuleLight);
    Cell(m.data(), 0, 0) = kFunctionDark;
    Cell(m.data(), 2, 0) = kFunctionLight;
    ApplyMask(m.data(), 21, 0);
    // Mask 0 inverts where x + y is even. That holds for (0, 0) and (2, 0) too, so their function
    // values are what protects them; (1, 0) is odd and stays.
    EXPECT_EQ(Cell(m.data(), 0, 0), kFunctionDark);
    EXPECT_EQ(Cell(m.data(), 2, 0), kFunctionLight);
    EXPECT_EQ(Cell(m.data(), 1, 1), kModuleDark);
    EXPECT_EQ(Cell(m.data(), 1, 0), kModuleLight);
    EXPECT_EQ(Cell(m.data(), 21, 21), kModuleLight) << "outside the region";
    const std::vector<uint8_t> before = m;
    // Mask numbers end at 7, and a number past them must change nothing.
    ApplyMask(m.data(), 21, 8);
    EXPECT_EQ(m, before);
    // Normalising maps the function values to plain dark and light, so it has to follow masking,
    // which needs them to tell the cells apart.
    NormalizeMatrix(m.data(), kMatrixSide);
    EXPECT_EQ(Cell(m.data(), 0, 0), kModuleDark);
    EXPECT_EQ(Cell(m.data(), 2, 0), kModuleLight);

    // The mask patterns as ISO/IEC 18004 draws them, row by row from the
    // top-left corner, '#' where a data module is inverted; each tile repeats
    // across the symbol.
    const std::vector<std::vector<std::string>> tiles = {
        {"#.", ".#"},
        {"#", "."},
        {"#.."},
        {"#..", "..#", ".#."},
        {"###...", "###...", "...###", "...###"},
        {"######", "#.....", "#..#..", "#.#.#.", "#..#..", "#....."},
        {"######", "###...", "##.##.", "#.#.#.", "#.##.#", "#...##"},
        {"#.#.#.", "...###", "#...##", ".#.#.#", "###...", ".###.."},
    };
    for (uint32_t mask = 0; mask < 8; ++mask) {
        const std::vector<std::string> &tile = tiles[mask];
        std::vector<uint8_t> grid(kMatrixCells, kModuleDark);
        // The grid starts dark without function cells, so a light cell afterwards is one that the
        // mask inverted. A side of 25 covers several repeats of the largest tile, 6 x 6.
        ApplyMask(grid.data(), 25, mask);
        for (int x = 0; x < 25; ++x) {
            for (int y = 0; y < 25; ++y) {
                const std::string &row = tile[static_cast<size_t>(y) % tile.size()];
                // Row and column wrap by the tile's own size, so a one-character row such as "#"
                // stands for a whole row of inverted cells.
                EXPECT_EQ(Cell(grid.data(), x, y) == kModuleLight, row[static_cast<size_t>(x) % row.size()] == '#')
                    << mask << " " << x << "," << y;
            }
        }
    }
}

TEST(SelectAndApplyMask, ScoresTheWorkedExampleAndPicksMaskSeven) {
    const std::string text = "01234567";
    QREncodeParams p = MakeRequest(text);
    auto ws = MakeWorkspace();
    ASSERT_EQ(BuildDataCodewords(p, *ws, SelectCpuPath()), kResultOk);
    // The request names no version, so the side is read after BuildDataCodewords; the 208 bits
    // checked below are those of version 1.
    const int s = SymbolSide(p.version);
    std::vector<uint8_t> bits(static_cast<size_t>(s * s), 0);
    const uint32_t length = FillBitSequence(p, *ws, bits.data());
    EXPECT_EQ(length, 208u);
    std::fill(std::begin(ws->matrix), std::end(ws->matrix), kModuleLight);
    DrawFunctionPatterns(p, *ws, kFunctionDark, kFunctionLight);
    PlaceCodewordBits(p, *ws, kModuleDark, kModuleLight, bits.data(), length);
    auto copy = std::make_unique<MatrixWorkspace>(*ws);

    int32_t score[8];
    // Scoring draws format bits into the matrix it is given, so it runs on the copy and `ws` stays
    // unmasked for the selection below.
    ScoreMasks(p, *copy, SelectCpuPath(), score);
    EXPECT_EQ(std::vector<int32_t>(score, score + 8),
              (std::vector<int32_t>{1311, 1269, 1113, 1100, 1129, 1305, 1166, 1068}));
    p.maskPattern = kMaskPatternAuto;
    SelectAndApplyMask(p, *ws, SelectCpuPath());
    // The lowest of the eight scores is 1068, at index 7.
    EXPECT_EQ(p.maskPattern, 7);

    p.maskPattern = 3;
    auto fixed = MakeWorkspace();
    BuildDataCodewords(p, *fixed, SelectCpuPath());
    ASSERT_EQ(BuildModuleMatrix(p, *fixed, SelectCpuPath()), kResultOk);
    EXPECT_EQ(p.maskPattern, 3) << "a fixed mask is applied as asked";
}

// Each candidate as the rules take it: a copy of the whole matrix, masked,
// then the format and version bits of this mask drawn into the working
// matrix, the copy normalised and scored cell by cell.
TEST(SelectAndApplyMask, CandidatesAreScoredAsCopiesOfTheWorkingMatrix) {
    struct Case {
        std::string text;
        uint16_t version;
        uint16_t level;
    };
    // Versions 7, 21 and 40 also have version information to draw, which the smaller ones lack.
    for (const Case &c : {Case{"01234567", 1, kEcLevelM}, Case{"https://example.com/a", 2, kEcLevelL},
                          Case{"https://example.com/track?parcel=A7Fq3Z", 3, kEcLevelM},
                          Case{"HELLO WORLD 123", 3, kEcLevelH}, Case{"HELLO WORLD 123", 7, kEcLevelH},
                          Case{"mixed Text 0123456789", 21, kEcLevelQ}, Case{"v40", 40, kEcLevelL}}) {
        QREncodeParams p = MakeRequest(c.text, c.version, c.level);
        auto ws = PlacedSymbol(p);
        ASSERT_NE(ws, nullptr);
        auto literal = std::make_unique<MatrixWorkspace>(*ws);
        // Works on its own copy, taken before ScoreMasks runs, because both write to the matrix
        // they score.
        const std::vector<int32_t> expected = LiteralCandidateScores(p, *literal);
        int32_t score[8];
        ScoreMasks(p, *ws, SelectCpuPath(), score);
        EXPECT_EQ(std::vector<int32_t>(score, score + 8), expected) << "version " << c.version;
        // The matrices left behind must agree as well as the scores, since later steps go on from
        // what scoring has drawn.
        EXPECT_TRUE(std::equal(std::begin(ws->matrix), std::end(ws->matrix), literal->matrix));
    }
}

TEST(BuildModuleMatrix, LeavesOnlyDarkAndLightCells) {
    struct Case {
        std::string text;
        uint16_t version;
        uint16_t mask;
    };
    for (const Case &c : {Case{"01234567", 0, 8}, Case{"HELLO WORLD", 7, 2}, Case{"hello", 40, 8},
                          Case{"ABC", 14, 5}}) {
        QREncodeParams p = MakeRequest(c.text, c.version);
        p.maskPattern = c.mask;
        auto ws = MakeWorkspace();
        ASSERT_EQ(BuildDataCodewords(p, *ws, SelectCpuPath()), kResultOk);
        ASSERT_EQ(BuildModuleMatrix(p, *ws, SelectCpuPath()), kResultOk);
        const int s = SymbolSide(p.version);
        // Together the two module values must fill the square, so no function value is left after
        // the build.
        EXPECT_EQ(CountCells(*ws, s, kModuleDark) + CountCells(*ws, s, kModuleLight), s * s) << c.text;
        // The dark module lies at column 8, row s - 8, and must come out dark whichever mask was
        // applied.
        EXPECT_EQ(Cell(ws->matrix, 8, s - 8), kModuleDark) << c.text;
        // Two cases ask for 8, which is no mask of its own; the request must come back holding the
        // mask really used, 0 to 7.
        EXPECT_LE(p.maskPattern, 7);
    }
}
