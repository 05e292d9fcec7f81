// Error correction: Reed-Solomon codewords over GF(256) and the division of a
// symbol's data codewords into interleaved blocks.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/workspace.h"

namespace vqqr {

// The ecCount error correction codewords (7..30) of `blocks` blocks, read
// and written interleaved as the symbol holds them: codeword t < dataCount of
// block j at data[t * blocks + j]; the blocks from longFrom on (longFrom <=
// blocks) hold one codeword more, that of block j at data[dataCount * blocks
// + j - longFrom], and then dataCount >= 1. Error correction codeword u of
// block j, the highest power first, goes to ec[u * blocks + j]; ec does not
// overlap the data. For 5-Q (two blocks of 15 data codewords, two of 16, 18
// error correction codewords each): blocks 4, longFrom 2, dataCount 15, and
// the 72 error correction codewords at ec[0..71]. The path is one that
// CpuCanRun accepts; every path gives the same codewords.
void ComputeRemainders(const uint8_t *data, int32_t blocks, int32_t longFrom, int32_t dataCount, int32_t ecCount,
                       uint8_t *ec, CpuPath path);
// The plain twin of ComputeRemainders for one block, by long division a
// data codeword at a time: the ecCount (7..30) coefficients of the remainder
// of D(x) x^ecCount by the generator, the highest power first, to ec. For
// the 16 data codewords 10 20 0C 56 61 80 EC 11 EC 11 EC 11 EC 11 EC 11 and
// 10 error correction codewords: A5 24 D4 C1 ED 36 C7 87 2C 55. Built for the
// tests only (src/CMakeLists.txt: vqqr_plain_twins).
void DivideByGenerator(const uint8_t *data, int32_t dataCount, int32_t ecCount, uint8_t *ec);

// One row of the error correction block table.
struct EcBlockRow {
    uint32_t blocks1, total1, data1, r1;
    uint32_t blocks2, total2, data2, r2;
};

// 160 rows, (version - 1) * 4 + table level, table levels in the order L, M, Q, H.
// ISO/IEC 18004 Table 9: error correction characteristics. Per row: group 1
// (blocks, codewords c, data codewords k, capacity r), then group 2 (zeros
// when absent). Four rows per version in the order L, M, Q, H.
inline constexpr EcBlockRow kEcBlockTable[160] = {
    {1, 26, 19, 2, 0, 0, 0, 0},  // 1-L
    {1, 26, 16, 4, 0, 0, 0, 0},  // 1-M
    {1, 26, 13, 6, 0, 0, 0, 0},  // 1-Q
    {1, 26, 9, 8, 0, 0, 0, 0},  // 1-H
    {1, 44, 34, 4, 0, 0, 0, 0},  // 2-L
    {1, 44, 28, 8, 0, 0, 0, 0},  // 2-M
    {1, 44, 22, 11, 0, 0, 0, 0},  // 2-Q
    {1, 44, 16, 14, 0, 0, 0, 0},  // 2-H
    {1, 70, 55, 7, 0, 0, 0, 0},  // 3-L
    {1, 70, 44, 13, 0, 0, 0, 0},  // 3-M
    {2, 35, 17, 9, 0, 0, 0, 0},  // 3-Q
    {2, 35, 13, 11, 0, 0, 0, 0},  // 3-H
    {1, 100, 80, 10, 0, 0, 0, 0},  // 4-L
    {2, 50, 32, 9, 0, 0, 0, 0},  // 4-M
    {2, 50, 24, 13, 0, 0, 0, 0},  // 4-Q
    {4, 25, 9, 8, 0, 0, 0, 0},  // 4-H
    {1, 134, 108, 13, 0, 0, 0, 0},  // 5-L
    {2, 67, 43, 12, 0, 0, 0, 0},  // 5-M
    {2, 33, 15, 9, 2, 34, 16, 9},  // 5-Q
    {2, 33, 11, 11, 2, 34, 12, 11},  // 5-H
    {2, 86, 68, 9, 0, 0, 0, 0},  // 6-L
    {4, 43, 27, 8, 0, 0, 0, 0},  // 6-M
    {4, 43, 19, 12, 0, 0, 0, 0},  // 6-Q
    {4, 43, 15, 14, 0, 0, 0, 0},  // 6-H
    {2, 98, 78, 10, 0, 0, 0, 0},  // 7-L
    {4, 49, 31, 9, 0, 0, 0, 0},  // 7-M
    {2, 32, 14, 9, 4, 33, 15, 9},  // 7-Q
    {4, 39, 13, 13, 1, 40, 14, 13},  // 7-H
    {2, 121, 97, 12, 0, 0, 0, 0},  // 8-L
    {2, 60, 38, 11, 2, 61, 39, 11},  // 8-M
    {4, 40, 18, 11, 2, 41, 19, 11},  // 8-Q
    {4, 40, 14, 13, 2, 41, 15, 13},  // 8-H
    {2, 146, 116, 15, 0, 0, 0, 0},  // 9-L
    {3, 58, 36, 11, 2, 59, 37, 11},  // 9-M
    {4, 36, 16, 10, 4, 37, 17, 10},  // 9-Q
    {4, 36, 12, 12, 4, 37, 13, 12},  // 9-H
    {2, 86, 68, 9, 2, 87, 69, 9},  // 10-L
    {4, 69, 43, 13, 1, 70, 44, 13},  // 10-M
    {6, 43, 19, 12, 2, 44, 20, 12},  // 10-Q
    {6, 43, 15, 14, 2, 44, 16, 14},  // 10-H
    {4, 101, 81, 10, 0, 0, 0, 0},  // 11-L
    {1, 80, 50, 15, 4, 81, 51, 15},  // 11-M
    {4, 50, 22, 14, 4, 51, 23, 14},  // 11-Q
    {3, 36, 12, 12, 8, 37, 13, 12},  // 11-H
    {2, 116, 92, 12, 2, 117, 93, 12},  // 12-L
    {6, 58, 36, 11, 2, 59, 37, 11},  // 12-M
    {4, 46, 20, 13, 6, 47, 21, 13},  // 12-Q
    {7, 42, 14, 14, 4, 43, 15, 14},  // 12-H
    {4, 133, 107, 13, 0, 0, 0, 0},  // 13-L
    {8, 59, 37, 11, 1, 60, 38, 11},  // 13-M
    {8, 44, 20, 12, 4, 45, 21, 12},  // 13-Q
    {12, 33, 11, 11, 4, 34, 12, 11},  // 13-H
    {3, 145, 115, 15, 1, 146, 116, 15},  // 14-L
    {4, 64, 40, 12, 5, 65, 41, 12},  // 14-M
    {11, 36, 16, 10, 5, 37, 17, 10},  // 14-Q
    {11, 36, 12, 12, 5, 37, 13, 12},  // 14-H
    {5, 109, 87, 11, 1, 110, 88, 11},  // 15-L
    {5, 65, 41, 12, 5, 66, 42, 12},  // 15-M
    {5, 54, 24, 15, 7, 55, 25, 15},  // 15-Q
    {11, 36, 12, 12, 7, 37, 13, 12},  // 15-H
    {5, 122, 98, 12, 1, 123, 99, 12},  // 16-L
    {7, 73, 45, 14, 3, 74, 46, 14},  // 16-M
    {15, 43, 19, 12, 2, 44, 20, 12},  // 16-Q
    {3, 45, 15, 15, 13, 46, 16, 15},  // 16-H
    {1, 135, 107, 14, 5, 136, 108, 14},  // 17-L
    {10, 74, 46, 14, 1, 75, 47, 14},  // 17-M
    {1, 50, 22, 14, 15, 51, 23, 14},  // 17-Q
    {2, 42, 14, 14, 17, 43, 15, 14},  // 17-H
    {5, 150, 120, 15, 1, 151, 121, 15},  // 18-L
    {9, 69, 43, 13, 4, 70, 44, 13},  // 18-M
    {17, 50, 22, 14, 1, 51, 23, 14},  // 18-Q
    {2, 42, 14, 14, 19, 43, 15, 14},  // 18-H
    {3, 141, 113, 14, 4, 142, 114, 14},  // 19-L
    {3, 70, 44, 13, 11, 71, 45, 13},  // 19-M
    {17, 47, 21, 13, 4, 48, 22, 13},  // 19-Q
    {9, 39, 13, 13, 16, 40, 14, 13},  // 19-H
    {3, 135, 107, 14, 5, 136, 108, 14},  // 20-L
    {3, 67, 41, 13, 13, 68, 42, 13},  // 20-M
    {15, 54, 24, 15, 5, 55, 25, 15},  // 20-Q
    {15, 43, 15, 14, 10, 44, 16, 14},  // 20-H
    {4, 144, 116, 14, 4, 145, 117, 14},  // 21-L
    {17, 68, 42, 13, 0, 0, 0, 0},  // 21-M
    {17, 50, 22, 14, 6, 51, 23, 14},  // 21-Q
    {19, 46, 16, 15, 6, 47, 17, 15},  // 21-H
    {2, 139, 111, 14, 7, 140, 112, 14},  // 22-L
    {17, 74, 46, 14, 0, 0, 0, 0},  // 22-M
    {7, 54, 24, 15, 16, 55, 25, 15},  // 22-Q
    {34, 37, 13, 12, 0, 0, 0, 0},  // 22-H
    {4, 151, 121, 15, 5, 152, 122, 15},  // 23-L
    {4, 75, 47, 14, 14, 76, 48, 14},  // 23-M
    {11, 54, 24, 15, 14, 55, 25, 15},  // 23-Q
    {16, 45, 15, 15, 14, 46, 16, 15},  // 23-H
    {6, 147, 117, 15, 4, 148, 118, 15},  // 24-L
    {6, 73, 45, 14, 14, 74, 46, 14},  // 24-M
    {11, 54, 24, 15, 16, 55, 25, 15},  // 24-Q
    {30, 46, 16, 15, 2, 47, 17, 15},  // 24-H
    {8, 132, 106, 13, 4, 133, 107, 13},  // 25-L
    {8, 75, 47, 14, 13, 76, 48, 14},  // 25-M
    {7, 54, 24, 15, 22, 55, 25, 15},  // 25-Q
    {22, 45, 15, 15, 13, 46, 16, 15},  // 25-H
    {10, 142, 114, 14, 2, 143, 115, 14},  // 26-L
    {19, 74, 46, 14, 4, 75, 47, 14},  // 26-M
    {28, 50, 22, 14, 6, 51, 23, 14},  // 26-Q
    {33, 46, 16, 15, 4, 47, 17, 15},  // 26-H
    {8, 152, 122, 15, 4, 153, 123, 15},  // 27-L
    {22, 73, 45, 14, 3, 74, 46, 14},  // 27-M
    {8, 53, 23, 15, 26, 54, 24, 15},  // 27-Q
    {12, 45, 15, 15, 28, 46, 16, 15},  // 27-H
    {3, 147, 117, 15, 10, 148, 118, 15},  // 28-L
    {3, 73, 45, 14, 23, 74, 46, 14},  // 28-M
    {4, 54, 24, 15, 31, 55, 25, 15},  // 28-Q
    {11, 45, 15, 15, 31, 46, 16, 15},  // 28-H
    {7, 146, 116, 15, 7, 147, 117, 15},  // 29-L
    {21, 73, 45, 14, 7, 74, 46, 14},  // 29-M
    {1, 53, 23, 15, 37, 54, 24, 15},  // 29-Q
    {19, 45, 15, 15, 26, 46, 16, 15},  // 29-H
    {5, 145, 115, 15, 10, 146, 116, 15},  // 30-L
    {19, 75, 47, 14, 10, 76, 48, 14},  // 30-M
    {15, 54, 24, 15, 25, 55, 25, 15},  // 30-Q
    {23, 45, 15, 15, 25, 46, 16, 15},  // 30-H
    {13, 145, 115, 15, 3, 146, 116, 15},  // 31-L
    {2, 74, 46, 14, 29, 75, 47, 14},  // 31-M
    {42, 54, 24, 15, 1, 55, 25, 15},  // 31-Q
    {23, 45, 15, 15, 28, 46, 16, 15},  // 31-H
    {17, 145, 115, 15, 0, 0, 0, 0},  // 32-L
    {10, 74, 46, 14, 23, 75, 47, 14},  // 32-M
    {10, 54, 24, 15, 35, 55, 25, 15},  // 32-Q
    {19, 45, 15, 15, 35, 46, 16, 15},  // 32-H
    {17, 145, 115, 15, 1, 146, 116, 15},  // 33-L
    {14, 74, 46, 14, 21, 75, 47, 14},  // 33-M
    {29, 54, 24, 15, 19, 55, 25, 15},  // 33-Q
    {11, 45, 15, 15, 46, 46, 16, 15},  // 33-H
    {13, 145, 115, 15, 6, 146, 116, 15},  // 34-L
    {14, 74, 46, 14, 23, 75, 47, 14},  // 34-M
    {44, 54, 24, 15, 7, 55, 25, 15},  // 34-Q
    {59, 46, 16, 15, 1, 47, 17, 15},  // 34-H
    {12, 151, 121, 15, 7, 152, 122, 15},  // 35-L
    {12, 75, 47, 14, 26, 76, 48, 14},  // 35-M
    {39, 54, 24, 15, 14, 55, 25, 15},  // 35-Q
    {22, 45, 15, 15, 41, 46, 16, 15},  // 35-H
    {6, 151, 121, 15, 14, 152, 122, 15},  // 36-L
    {6, 75, 47, 14, 34, 76, 48, 14},  // 36-M
    {46, 54, 24, 15, 10, 55, 25, 15},  // 36-Q
    {2, 45, 15, 15, 64, 46, 16, 15},  // 36-H
    {17, 152, 122, 15, 4, 153, 123, 15},  // 37-L
    {29, 74, 46, 14, 14, 75, 47, 14},  // 37-M
    {49, 54, 24, 15, 10, 55, 25, 15},  // 37-Q
    {24, 45, 15, 15, 46, 46, 16, 15},  // 37-H
    {4, 152, 122, 15, 18, 153, 123, 15},  // 38-L
    {13, 74, 46, 14, 32, 75, 47, 14},  // 38-M
    {48, 54, 24, 15, 14, 55, 25, 15},  // 38-Q
    {42, 45, 15, 15, 32, 46, 16, 15},  // 38-H
    {20, 147, 117, 15, 4, 148, 118, 15},  // 39-L
    {40, 75, 47, 14, 7, 76, 48, 14},  // 39-M
    {43, 54, 24, 15, 22, 55, 25, 15},  // 39-Q
    {10, 45, 15, 15, 67, 46, 16, 15},  // 39-H
    {19, 148, 118, 15, 6, 149, 119, 15},  // 40-L
    {18, 75, 47, 14, 31, 76, 48, 14},  // 40-M
    {34, 54, 24, 15, 34, 55, 25, 15},  // 40-Q
    {20, 45, 15, 15, 61, 46, 16, 15},  // 40-H
};

// Table level (L 0, M 1, Q 2, H 3) of a request's ecLevel (M 0, L 1, H 2, Q 3).
constexpr int TableLevel(int ecLevel) {
    constexpr int kTableLevelOf[4] = {1, 0, 3, 2};
    return kTableLevelOf[ecLevel];
}
constexpr const EcBlockRow &EcBlocksFor(int version, int ecLevel) {
    return kEcBlockTable[(version - 1) * 4 + TableLevel(ecLevel)];
}

inline constexpr uint32_t kMinBlockEcCodewords = 7;
inline constexpr uint32_t kMaxBlockEcCodewords = 30;
inline constexpr uint32_t kMaxBlockCodewords = 153;
inline constexpr uint32_t kMaxBlocks = 81;

constexpr uint32_t DataCodewords(const EcBlockRow &row) {
    return row.blocks1 * row.data1 + row.blocks2 * row.data2;
}
constexpr uint32_t TotalCodewords(const EcBlockRow &row) {
    return row.blocks1 * row.total1 + row.blocks2 * row.total2;
}

// Group 1 is never empty; a group-2 block holds one more data codeword than a
// group-1 block and as many error correction codewords, and the same
// capacity; a row without group 2 holds zeros there; every block carries 7 to
// 30 error correction codewords, at least twice its capacity, and at most 153
// codewords; a row has at most 81 blocks.
constexpr bool EcBlockRowsAreWellFormed() {
    for (const EcBlockRow &row : kEcBlockTable) {
        const uint32_t ec = row.total1 - row.data1;
        if (row.blocks1 == 0 || row.data1 >= row.total1) return false;
        if (ec < kMinBlockEcCodewords || ec > kMaxBlockEcCodewords || 2 * row.r1 > ec) return false;
        if (row.blocks1 + row.blocks2 > kMaxBlocks) return false;
        if (row.blocks2 == 0) {
            if (row.total2 != 0 || row.data2 != 0 || row.r2 != 0) return false;
            if (row.total1 > kMaxBlockCodewords) return false;
        } else {
            if (row.data2 != row.data1 + 1 || row.total2 - row.data2 != ec || row.r2 != row.r1) return false;
            if (row.total2 > kMaxBlockCodewords) return false;
        }
    }
    return true;
}
static_assert(EcBlockRowsAreWellFormed(), "kEcBlockTable: a row breaks the shape of Table 9");

// Cuts the padded data codewords into blocks, encodes each and writes the
// interleaved sequence back into ws.codewords, on a path that CpuCanRun
// accepts. Always kResultOk.
ResultCode InterleaveBlocks(const QREncodeParams &params, SymbolWorkspace &ws, CpuPath path);

}  // namespace vqqr
