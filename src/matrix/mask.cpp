#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vqqr {
namespace {

// ISO/IEC 18004 Table 10: the mask conditions, i the row and j the column.
constexpr bool MaskCondition(uint32_t mask, int i, int j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

struct MaskTiles {
    uint8_t flip[8][kMaskPeriod][kMaskPeriod];  // [mask][column][row]: 0xFF where it holds
};

constexpr MaskTiles BuildMaskTiles() {
    MaskTiles t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int j = 0; j < kMaskPeriod; ++j) {
            for (int i = 0; i < kMaskPeriod; ++i) t.flip[mask][j][i] = MaskCondition(mask, i, j) ? 0xFF : 0;
        }
    }
    return t;
}

constexpr MaskTiles kMaskTiles = BuildMaskTiles();

// alongRows: line r holds the columns j where the condition holds in row r;
// otherwise line c holds the rows i where it holds in column c.
constexpr MaskLineBits BuildMaskLineBits(bool alongRows) {
    MaskLineBits t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int line = 0; line < kMaskPeriod; ++line) {
            for (int k = 0; k < 64 * kLineWords; ++k) {
                const bool holds = alongRows ? MaskCondition(mask, line, k) : MaskCondition(mask, k, line);
                if (holds) t.words[mask][line][k / 64] |= uint64_t{1} << (k % 64);
            }
        }
    }
    return t;
}

}  // namespace

constexpr MaskLineBits kMaskRowBits = BuildMaskLineBits(true);
constexpr MaskLineBits kMaskColumnBits = BuildMaskLineBits(false);

// Column x is masked with the flips of column x modulo 12, repeated down the
// rows; 16 cells at a time where the processor has SSE2.
void ApplyMask(uint8_t *matrix, int n, uint32_t mask) {
    if (mask > 7) return;
    uint8_t flips[kMaskPeriod][kMatrixSide];
    for (int j = 0; j < kMaskPeriod && j < n; ++j) {
        for (int y = 0; y < n; ++y) flips[j][y] = kMaskTiles.flip[mask][j][y % kMaskPeriod];
    }
    for (int x = 0; x < n; ++x) {
        const uint8_t *flip = flips[x % kMaskPeriod];
        uint8_t *column = Column(matrix, x);
        int y = 0;
#if defined(__SSE2__)
        const __m128i dark = _mm_set1_epi8(static_cast<char>(kModuleDark));
        const __m128i light = _mm_set1_epi8(static_cast<char>(kModuleLight));
        for (; y + 16 <= n; y += 16) {
            __m128i *at = reinterpret_cast<__m128i *>(column + y);
            const __m128i cell = _mm_loadu_si128(at);
            const __m128i maskable = _mm_or_si128(_mm_cmpeq_epi8(cell, dark), _mm_cmpeq_epi8(cell, light));
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(flip + y));
            _mm_storeu_si128(at, _mm_xor_si128(cell, _mm_and_si128(f, maskable)));
        }
#endif
        for (; y < n; ++y) {
            const uint8_t cell = column[y];
            const uint8_t maskable = (cell == kModuleDark) | (cell == kModuleLight);
            column[y] = cell ^ (flip[y] & static_cast<uint8_t>(-maskable));
        }
    }
}

void NormalizeMatrix(uint8_t *matrix, int n) {
    for (int x = 0; x < n; ++x) {
        uint8_t *column = Column(matrix, x);
        int y = 0;
#if defined(__SSE2__)
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        for (; y + 16 <= n; y += 16) {
            __m128i *at = reinterpret_cast<__m128i *>(column + y);
            _mm_storeu_si128(at, _mm_cmpgt_epi8(_mm_xor_si128(_mm_loadu_si128(at), bias), _mm_setzero_si128()));
        }
#endif
        for (; y < n; ++y) column[y] = static_cast<uint8_t>(-(column[y] > 128));
    }
}

// Candidate k is taken before the format and version bits of mask k are
// drawn into the working matrix, so it is scored with the reserved value 10
// there (k = 0) or with the bits of mask k - 1, masked like data (k >= 1).
// The matrix is packed once; of the cells drawn between two candidates only
// those are read again.
void ScoreMasks(QREncodeParams &params, SymbolWorkspace &ws, int32_t score[8]) {
    const int s = SymbolSide(params.version);
    PackedMatrix packed;
    PackMatrix(ws.matrix, s, packed);
    CellPosition info[kMaxInfoCells];
    const int infoCount = InfoCells(params.version, info);
    for (uint16_t k = 0; k < 8; ++k) {
        if (k > 0) {
            for (int i = 0; i < infoCount; ++i) RepackCell(ws.matrix, info[i].x, info[i].y, packed);
        }
        score[k] = ScoreMaskedCandidate(packed, k);
        params.maskPattern = k;
        DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
        if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
    }
}

// Of equal scores the lower mask wins.
void SelectAndApplyMask(QREncodeParams &params, SymbolWorkspace &ws) {
    if (params.maskPattern > 7) {
        int32_t score[8];
        ScoreMasks(params, ws, score);
        params.maskPattern = 0;
        for (uint16_t k = 1; k < 8; ++k) {
            if (score[params.maskPattern] > score[k]) params.maskPattern = k;
        }
    }
    const int s = SymbolSide(params.version);
    ApplyMask(ws.matrix, s, params.maskPattern);
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
    NormalizeMatrix(ws.matrix, s);
}

}  // namespace vqqr
