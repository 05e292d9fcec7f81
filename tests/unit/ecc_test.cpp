/*
 * Checks the Reed-Solomon arithmetic from the bottom up: the GF(256) tables, the generator
 * polynomials, the division that yields a block's error correction codewords, and the interleaving
 * of blocks. Encode and ValueAtPower serve the tests: the first gives reference codewords, the
 * second evaluates a block at a power of alpha. The interleaving tests write data codewords
 * straight into a workspace, set codewordCount to their number and call InterleaveBlocks, which
 * works in place and raises the count to data plus error correction. The result is compared with
 * fixed orders or with Encode run on single blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ecc/ecc.h"
#include "ecc/galois.h"
#include "support/request.h"

using namespace vqqr;

namespace {

// The data followed by its error correction codewords, by the plain twin.
std::vector<uint8_t> Encode(const std::vector<uint8_t> &data, int ecCount) {
    std::vector<uint8_t> out(data);
    // The resize comes before the pointer into out is taken, since growing a vector may move its
    // storage; the remainder then lands right behind the data.
    out.resize(data.size() + static_cast<size_t>(ecCount));
    DivideByGenerator(data.data(), static_cast<int32_t>(data.size()), ecCount, out.data() + data.size());
    return out;
}

// The codeword polynomial (data then error correction, the first the
// highest power) at x = alpha^root, by Horner's rule.
uint8_t ValueAtPower(const std::vector<uint8_t> &codewords, int root) {
    uint8_t value = 0;
    // Addition in this field is XOR, so codewords a, b, c give (((a * x) ^ b) * x) ^ c with x =
    // alpha^root.
    for (uint8_t c : codewords) value = GfMultiply(value, kGf.exp[root]) ^ c;
    return value;
}

}  // namespace

TEST(GaloisField, TablesFollowThePrimitivePolynomial) {
    EXPECT_EQ(kGf.exp[0], 1);
    // Doubling 0x80 gives 0x100, which the polynomial 0x11D brings back to 0x1D.
    EXPECT_EQ(kGf.exp[8], 0x1D);
    // The powers repeat after 255 steps, so indexes 255 and 510 are both alpha^0.
    EXPECT_EQ(kGf.exp[255], 1);
    EXPECT_EQ(kGf.exp[510], 1);
    EXPECT_EQ(kGf.log[1], 0);
    // Stops at 254: exp[255] is 1 again, whose logarithm is 0, not 255.
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(kGf.log[kGf.exp[i]], i);
        EXPECT_EQ(kGf.exp[i + 255], kGf.exp[i]);
    }
    // The largest sum two logarithms can have, 254 + 254 = 508, stands for the power 508 - 255 =
    // 253.
    EXPECT_EQ(GfMultiply(kGf.exp[254], kGf.exp[254]), kGf.exp[253]);
    // Zero is no power of alpha and has no logarithm, so it is tried as either operand.
    EXPECT_EQ(GfMultiply(0x53, 0), 0);
    EXPECT_EQ(GfMultiply(0, 0x53), 0);
    EXPECT_EQ(GfMultiply(0x80, 2), 0x1D);
}

TEST(GaloisField, GeneratorsHaveTheirRootsAtTheFirstPowers) {
    for (int n : {1, 7, 10, 30}) {
        const Polynomial &g = kGenerators.byCount[n];
        // Coefficients are stored by power, so g[n] leads and must be 1; the evaluation below
        // therefore runs from k = n down to 0.
        EXPECT_EQ(g[n], 1) << n;
        for (int root = 0; root < n; ++root) {
            uint8_t value = 0;
            for (int k = n; k >= 0; --k) value = GfMultiply(value, kGf.exp[root]) ^ g[k];
            EXPECT_EQ(value, 0) << "n " << n << " root " << root;
        }
    }
}

TEST(DivideByGenerator, GivesTheStandardsExampleBlock) {
    const std::vector<uint8_t> data = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                       0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    std::vector<uint8_t> expected = data;
    for (uint8_t b : {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}) expected.push_back(b);
    EXPECT_EQ(Encode(data, 10), expected);
}

// A codeword is a multiple of the generator, so it vanishes at the
// generator's roots alpha^0 .. alpha^(n - 1); of the remainders of degree
// below n only one makes it so.
TEST(DivideByGenerator, CodewordsOfEveryBlockSizeVanishAtTheGeneratorsRoots) {
    uint32_t seed = 12345;
    for (int n = static_cast<int>(kMinBlockEcCodewords); n <= static_cast<int>(kMaxBlockEcCodewords); ++n) {
        // A single data codeword, a middling count, and the count that brings the block to 153
        // codewords with its error correction, such as 123 data codewords for n = 30.
        for (int dataCount : {1, 19, 153 - n}) {
            std::vector<uint8_t> data(static_cast<size_t>(dataCount));
            // The seed is updated inside the expression and starts from a constant, so each run of
            // the test sees the same data.
            for (uint8_t &b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
            const std::vector<uint8_t> codewords = Encode(data, n);
            for (int root = 0; root < n; ++root) EXPECT_EQ(ValueAtPower(codewords, root), 0) << "n " << n << " root " << root;
        }
    }
    // Zero data leaves a zero remainder: 20 data and 13 error correction codewords make 33 zeros.
    EXPECT_EQ(Encode(std::vector<uint8_t>(20, 0), 13), std::vector<uint8_t>(33, 0));
}

TEST(InterleaveBlocks, OneBlockIsTheStandardsExampleAsItStands) {
    QREncodeParams p = MakeRequest("x", 1, kEcLevelM);
    auto ws = MakeWorkspace();
    const std::vector<uint8_t> data = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                       0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    std::copy(data.begin(), data.end(), ws->codewords);
    ws->codewordCount = 16;
    EXPECT_EQ(InterleaveBlocks(p, *ws, SelectCpuPath()), kResultOk);
    std::vector<uint8_t> expected = data;
    for (uint8_t b : {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}) expected.push_back(b);
    EXPECT_EQ(std::vector<uint8_t>(ws->codewords, ws->codewords + ws->codewordCount), expected);
}

// 5-Q: blocks of 15, 15, 16 and 16 data codewords (0-14, 15-29, 30-45,
// 46-61), 18 error correction codewords each.
TEST(InterleaveBlocks, FiveQTakesTheDataColumnByColumnThenTheErrorCorrection) {
    QREncodeParams p = MakeRequest("x", 5, kEcLevelQ);
    auto ws = MakeWorkspace();
    // Each value equals its index, so the output shows directly which data codeword landed where.
    for (int32_t i = 0; i < 62; ++i) ws->codewords[i] = static_cast<uint8_t>(i);
    ws->codewordCount = 62;
    EXPECT_EQ(InterleaveBlocks(p, *ws, SelectCpuPath()), kResultOk);
    EXPECT_EQ(ws->codewordCount, 134);
    // Read four at a time, one codeword from each block; the last round has only 45 and 61,
    // because the two short blocks have run out.
    const std::vector<uint8_t> data = {
        0,  15, 30, 46, 1,  16, 31, 47, 2,  17, 32, 48, 3,  18, 33, 49, 4,  19, 34, 50, 5,
        20, 35, 51, 6,  21, 36, 52, 7,  22, 37, 53, 8,  23, 38, 54, 9,  24, 39, 55, 10, 25,
        40, 56, 11, 26, 41, 57, 12, 27, 42, 58, 13, 28, 43, 59, 14, 29, 44, 60, 45, 61};
    EXPECT_EQ(std::vector<uint8_t>(ws->codewords, ws->codewords + 62), data);

    const std::vector<std::vector<uint8_t>> blocks = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
        {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
        {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45},
        {46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61},
    };
    for (size_t j = 0; j < blocks.size(); ++j) {
        const std::vector<uint8_t> encoded = Encode(blocks[j], 18);
        for (size_t u = 0; u < 18; ++u) {
            // Error correction codeword u of block j lies at 62 + 4 * u + j, for example at 68 for
            // u = 1 and j = 2. The blocks have 18 each whatever their data length, so no round is
            // short here.
            EXPECT_EQ(ws->codewords[62 + 4 * u + j], encoded[blocks[j].size() + u]) << j << " " << u;
        }
    }
}

// 40-H: 20 blocks of 15 and 61 blocks of 16 data codewords, 30 error
// correction codewords each.
TEST(InterleaveBlocks, FortyHPutsTheSixtyOneLongBlocksLastCodewordsAfterTheRest) {
    QREncodeParams p = MakeRequest("x", 40, kEcLevelH);
    auto ws = MakeWorkspace();
    std::vector<uint8_t> data(1276);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    std::copy(data.begin(), data.end(), ws->codewords);
    ws->codewordCount = 1276;
    EXPECT_EQ(InterleaveBlocks(p, *ws, SelectCpuPath()), kResultOk);
    // The 20 * 15 + 61 * 16 = 1276 data codewords are followed by 81 * 30 = 2430 for error
    // correction.
    EXPECT_EQ(ws->codewordCount, 3706);
    struct Position {
        size_t at;
        size_t dataCodeword;
    };
    // Block 20 is the first long one and begins at 20 * 15 = 300. Position 1214 is 14 * 81 + 80,
    // so codeword 14 of block 80; 1215 opens the round of long blocks alone with codeword 300 + 15
    // = 315.
    for (const Position &c : {Position{0, 0}, Position{1, 15}, Position{19, 285}, Position{20, 300},
                              Position{80, 1260}, Position{81, 1}, Position{1214, 1274},
                              Position{1215, 315}, Position{1275, 1275}}) {
        EXPECT_EQ(ws->codewords[c.at], data[c.dataCodeword]) << c.at;
    }
    // The first block is short and the last one long, so their error correction starts at index 15
    // and 16 of the encoded block.
    const std::vector<uint8_t> first = Encode(std::vector<uint8_t>(data.begin(), data.begin() + 15), 30);
    const std::vector<uint8_t> last = Encode(std::vector<uint8_t>(data.end() - 16, data.end()), 30);
    for (size_t u = 0; u < 30; ++u) {
        EXPECT_EQ(ws->codewords[1276 + 81 * u], first[15 + u]) << u;
        EXPECT_EQ(ws->codewords[1276 + 81 * u + 80], last[16 + u]) << u;
    }
}

// Every version and level: data codeword t of block j goes to t * blocks + j
// for t below the short blocks' length, the long blocks' last codewords
// follow in block order, with the data codewords numbered so that each
// value tells its block and place.
TEST(InterleaveBlocks, EveryRowOfTheTableTakesTheDataColumnByColumn) {
    for (uint16_t version = 1; version <= kMaxVersion; ++version) {
        for (uint16_t level = 0; level < 4; ++level) {
            QREncodeParams p = MakeRequest("x", version, level);
            const EcBlockRow &row = EcBlocksFor(version, level);
            const int32_t blocks = static_cast<int32_t>(row.blocks1 + row.blocks2);
            const int32_t dataTotal = static_cast<int32_t>(DataCodewords(row));
            std::vector<uint8_t> data(static_cast<size_t>(dataTotal));
            // The i / 256 term keeps the pattern from repeating every 256 entries: codeword 0 gets
            // 0, codeword 256 gets 1.
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 256);
            auto ws = MakeWorkspace();
            std::copy(data.begin(), data.end(), ws->codewords);
            ws->codewordCount = dataTotal;
            ASSERT_EQ(InterleaveBlocks(p, *ws, SelectCpuPath()), kResultOk);
            std::vector<uint8_t> expected;
            // The extra pass at t = data1 serves the long blocks alone; where a row has no second
            // group it adds nothing.
            for (uint32_t t = 0; t <= row.data1; ++t) {
                for (int32_t j = 0; j < blocks; ++j) {
                    const bool longer = j >= static_cast<int32_t>(row.blocks1);
                    if (t == row.data1 && !longer) continue;
                    // The subtraction is reached only for a long block, so it cannot go below
                    // zero. In 5-Q, block 3 starts at 2 * 15 + 1 * 16 = 46.
                    const uint32_t first = longer ? row.blocks1 * row.data1 + (j - row.blocks1) * row.data2 : j * row.data1;
                    expected.push_back(data[first + t]);
                }
            }
            // Only the data part is compared; the error correction codewords behind it are not
            // looked at here.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ws->codewords)) << version << "-" << level;
        }
    }
}
