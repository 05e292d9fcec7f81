#include <gtest/gtest.h>

#include <vector>

#include "ecc/ecc.h"
#include "ecc/galois.h"
#include "encode/encode.h"
#include "matrix/matrix.h"
#include "support/request.h"

using namespace vqqr;

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t> &data, int ecCount) {
    std::vector<uint8_t> out(data.size() + static_cast<size_t>(ecCount));
    RsEncode(data.data(), out.data(), static_cast<int32_t>(data.size()), ecCount);
    return out;
}

// Polynomial division done the slow way: the remainder of D(x) x^n by g(x).
std::vector<uint8_t> ReferenceRemainder(const std::vector<uint8_t> &data, int n) {
    Polynomial g{};
    g[0] = 1;
    for (int i = 0; i < n; ++i) {
        Polynomial next{};
        for (int k = 0; k <= i; ++k) {
            next[k + 1] ^= g[k];
            next[k] ^= GfMultiply(g[k], kGf.exp[i]);
        }
        g = next;
    }
    std::vector<uint8_t> r(data);
    r.resize(data.size() + static_cast<size_t>(n), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t f = r[i];
        for (int k = 0; k <= n; ++k) r[i + static_cast<size_t>(k)] ^= GfMultiply(g[n - k], f);
    }
    return std::vector<uint8_t>(r.end() - n, r.end());
}

}  // namespace

TEST(GaloisField, TablesFollowThePrimitivePolynomial) {
    EXPECT_EQ(kGf.exp[0], 1);
    EXPECT_EQ(kGf.exp[8], 0x1D);
    EXPECT_EQ(kGf.exp[255], 1);
    EXPECT_EQ(kGf.exp[510], 1);
    EXPECT_EQ(kGf.log[1], 0);
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(kGf.log[kGf.exp[i]], i);
        EXPECT_EQ(kGf.exp[i + 255], kGf.exp[i]);
    }
    EXPECT_EQ(GfMultiply(kGf.exp[254], kGf.exp[254]), kGf.exp[253]);
    EXPECT_EQ(GfMultiply(0x53, 0), 0);
    EXPECT_EQ(GfMultiply(0, 0x53), 0);
    EXPECT_EQ(GfMultiply(0x80, 2), 0x1D);
}

TEST(GaloisField, GeneratorsHaveTheirRootsAtTheFirstPowers) {
    for (int n : {1, 7, 10, 30, 127}) {
        const Polynomial &g = kGenerators.byCount[n];
        EXPECT_EQ(g[n], 1) << n;
        for (int root = 0; root < n; ++root) {
            uint8_t value = 0;
            for (int k = n; k >= 0; --k) value = GfMultiply(value, kGf.exp[root]) ^ g[k];
            EXPECT_EQ(value, 0) << "n " << n << " root " << root;
        }
    }
}

TEST(RsEncode, GivesTheStandardsExampleBlock) {
    const std::vector<uint8_t> data = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                       0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    std::vector<uint8_t> expected = data;
    for (uint8_t b : {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}) expected.push_back(b);
    EXPECT_EQ(Encode(data, 10), expected);

    std::vector<uint8_t> inPlace = data;
    inPlace.resize(26);
    RsEncode(inPlace.data(), inPlace.data(), 16, 10);
    EXPECT_EQ(inPlace, expected);
}

TEST(RsEncode, MatchesLongDivisionForEveryBlockSize) {
    uint32_t seed = 12345;
    for (int n = 7; n <= 30; ++n) {
        for (int dataCount : {0, 1, 19, 153 - n}) {
            std::vector<uint8_t> data(static_cast<size_t>(dataCount));
            for (uint8_t &b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
            const std::vector<uint8_t> out = Encode(data, n);
            const std::vector<uint8_t> ec(out.begin() + dataCount, out.end());
            EXPECT_EQ(ec, ReferenceRemainder(data, n)) << "n " << n << " data " << dataCount;
        }
    }
    EXPECT_EQ(Encode(std::vector<uint8_t>(20, 0), 13), std::vector<uint8_t>(33, 0));
}

TEST(EcBlockTable, EveryRowAgreesWithCapacityAndSymbolSize) {
    for (int version = 1; version <= 40; ++version) {
        // Free modules after the function patterns, counted on a drawn matrix.
        auto ws = MakeWorkspace();
        QREncodeParams p = MakeRequest("x", static_cast<uint16_t>(version));
        std::fill(std::begin(ws->matrix), std::end(ws->matrix), kModuleLight);
        DrawFunctionPatterns(p, *ws, kFunctionDark, kFunctionLight);
        const int s = SymbolSide(version);
        int freeCells = 0;
        for (int x = 0; x < s; ++x) {
            for (int y = 0; y < s; ++y) freeCells += Cell(ws->matrix, x, y) == kModuleLight;
        }
        const int totalCodewords = (freeCells - static_cast<int>(kRemainderBits[version])) / 8;
        EXPECT_EQ(freeCells, 8 * totalCodewords + static_cast<int>(kRemainderBits[version])) << version;

        for (int level : {kEcLevelM, kEcLevelL, kEcLevelH, kEcLevelQ}) {
            const EcBlockRow &row = EcBlocksFor(version, level);
            const uint32_t data = row.blocks1 * row.data1 + row.blocks2 * row.data2;
            const uint32_t all = row.blocks1 * row.total1 + row.blocks2 * row.total2;
            EXPECT_GE(row.blocks1, 1u);
            EXPECT_EQ(static_cast<int32_t>(data) * 8, kDataCapacityBits[level][version]) << version;
            EXPECT_EQ(static_cast<int>(all), totalCodewords) << version << " level " << level;
            const uint32_t ec = row.total1 - row.data1;
            EXPECT_GE(ec, 7u);
            EXPECT_LE(ec, 30u);
            EXPECT_LE(row.total1, 153u);
            if (row.blocks2 > 0) {
                EXPECT_EQ(row.total2 - row.data2, ec) << version;
                EXPECT_EQ(row.data2, row.data1 + 1) << version;
            } else {
                EXPECT_EQ(row.total2 + row.data2 + row.r2, 0u) << version;
            }
        }
    }
    for (int level = 0; level < 4; ++level) {
        EXPECT_EQ(kDataCapacityBits[level][0], kDataCapacityBits[level][40]);
    }
    EXPECT_EQ(TableLevel(kEcLevelM), 1);
    EXPECT_EQ(TableLevel(kEcLevelL), 0);
    EXPECT_EQ(TableLevel(kEcLevelH), 3);
    EXPECT_EQ(TableLevel(kEcLevelQ), 2);
    EXPECT_EQ(kEcBlockTable[0].total1, 26u);
    EXPECT_EQ(kEcBlockTable[0].r1, 2u) << "1-L corrects 2 codewords";
}

TEST(InterleaveBlocks, LaysOutDataThenErrorCorrectionColumnByColumn) {
    struct Case {
        uint16_t version;
        uint16_t level;
        int32_t dataCodewords;
        int32_t totalCodewords;
    };
    for (const Case &c : {Case{1, kEcLevelM, 16, 26}, Case{5, kEcLevelQ, 62, 134},
                          Case{40, kEcLevelH, 1276, 3706}}) {
        QREncodeParams p = MakeRequest("x", c.version, c.level);
        auto ws = MakeWorkspace();
        for (int32_t i = 0; i < c.dataCodewords; ++i) ws->codewords[i] = static_cast<uint8_t>(i * 7 + 3);
        ws->codewordCount = c.dataCodewords;
        const std::vector<uint8_t> data(ws->codewords, ws->codewords + c.dataCodewords);
        EXPECT_EQ(InterleaveBlocks(p, *ws), 1);
        ASSERT_EQ(ws->codewordCount, c.totalCodewords);

        // Rebuild every block from the interleaved sequence and re-encode it.
        const EcBlockRow &row = EcBlocksFor(c.version, c.level);
        const int b1 = static_cast<int>(row.blocks1), b = b1 + static_cast<int>(row.blocks2);
        const int k1 = static_cast<int>(row.data1), ec = static_cast<int>(row.total1 - row.data1);
        size_t source = 0;
        for (int j = 0; j < b; ++j) {
            const int k = j < b1 ? k1 : static_cast<int>(row.data2);
            std::vector<uint8_t> block(data.begin() + static_cast<long>(source),
                                       data.begin() + static_cast<long>(source) + k);
            source += static_cast<size_t>(k);
            const std::vector<uint8_t> encoded = Encode(block, ec);
            for (int t = 0; t < k1; ++t) EXPECT_EQ(ws->codewords[t * b + j], encoded[t]);
            if (k > k1) {
                EXPECT_EQ(ws->codewords[b * k1 + j - b1], encoded[k1]);
            }
            for (int u = 0; u < ec; ++u) {
                EXPECT_EQ(ws->codewords[c.dataCodewords + u * b + j], encoded[k + u]);
            }
        }
    }
}

TEST(InterleaveBlocks, FiveQPutsTheLongBlocksLastDataCodewordsAtSixtyAndSixtyOne) {
    QREncodeParams p = MakeRequest("x", 5, kEcLevelQ);
    auto ws = MakeWorkspace();
    for (int32_t i = 0; i < 62; ++i) ws->codewords[i] = static_cast<uint8_t>(i);
    ws->codewordCount = 62;
    InterleaveBlocks(p, *ws);
    // Blocks hold data codewords 0-14, 15-29, 30-45 and 46-61.
    const std::vector<uint8_t> head(ws->codewords, ws->codewords + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{0, 15, 30, 46, 1, 16, 31, 47}));
    EXPECT_EQ(ws->codewords[56], 14);
    EXPECT_EQ(ws->codewords[59], 60);
    EXPECT_EQ(ws->codewords[60], 45);
    EXPECT_EQ(ws->codewords[61], 61);
    EXPECT_EQ(ws->codewordCount, 134);
}
