#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vqqr {
namespace {

// For each mask and column modulo 12, 0xFF in the rows where the condition
// holds, for the cells of a whole column and the 16 that a pass may read past
// its last.
struct MaskFlips {
    uint8_t flip[8][kMaskPeriod][kMatrixSide + 15];
};

constexpr MaskFlips BuildMaskFlips() {
    MaskFlips t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int j = 0; j < kMaskPeriod; ++j) {
            for (int i = 0; i < kMatrixSide + 15; ++i) t.flip[mask][j][i] = MaskCondition(mask, i, j) ? 0xFF : 0;
        }
    }
    return t;
}

constexpr MaskFlips kMaskFlips = BuildMaskFlips();

#if defined(__SSE2__)
// 0xFF in the first `count` (0..15) bytes.
__m128i FirstBytes(int count) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)), index);
}
#endif

}  // namespace

// Column x is masked with the flips of column x modulo 12; 16 cells at a time where the processor has SSE2, up to ColumnSpan(n).
void ApplyMask(uint8_t *matrix, int n, uint32_t mask) {
    if (mask > 7) return;
    for (int x = 0; x < n; ++x) {
        const uint8_t *flip = kMaskFlips.flip[mask][x % kMaskPeriod];
        uint8_t *column = Column(matrix, x);
        int y = 0;
#if defined(__SSE2__)
        const __m128i dark = _mm_set1_epi8(static_cast<char>(kModuleDark));
        const __m128i light = _mm_set1_epi8(static_cast<char>(kModuleLight));
        for (; y < n && y + 16 <= kMatrixSide; y += 16) {
            __m128i *at = reinterpret_cast<__m128i *>(column + y);
            const __m128i cell = _mm_loadu_si128(at);
            const __m128i maskable = _mm_or_si128(_mm_cmpeq_epi8(cell, dark), _mm_cmpeq_epi8(cell, light));
            __m128i f = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(flip + y)), maskable);
            if (n - y < 16) f = _mm_and_si128(f, FirstBytes(n - y));
            _mm_storeu_si128(at, _mm_xor_si128(cell, f));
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
        for (; y < n && y + 16 <= kMatrixSide; y += 16) {
            __m128i *at = reinterpret_cast<__m128i *>(column + y);
            const __m128i cell = _mm_loadu_si128(at);
            const __m128i normal = _mm_cmpgt_epi8(_mm_xor_si128(cell, bias), _mm_setzero_si128());
            if (n - y < 16) {
                const __m128i inside = FirstBytes(n - y);
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(normal, inside), _mm_andnot_si128(inside, cell)));
            } else {
                _mm_storeu_si128(at, normal);
            }
        }
#endif
        for (; y < n; ++y) column[y] = static_cast<uint8_t>(-(column[y] > 128));
    }
}

// Candidate k is taken before the format and version bits of mask k are
// drawn into the working matrix, so it is scored with the reserved value 10
// there (k = 0) or with the bits of mask k - 1, masked like data (k >= 1).
// The matrix is packed once and the eight candidates are scored side by
// side; then the format and version bits of mask 7 are drawn. Versions 1..3
// pack only the dark cells: their maskable cells are the free cells.
void ScoreMasks(QREncodeParams &params, SymbolWorkspace &ws, int32_t (&score)[8]) {
    const int s = SymbolSide(params.version);
    if (params.version <= kSmallVersions) {
        PackedRegion dark;
        PackDarkCells(ws.matrix, s, dark);
        ScoreSmallMaskCandidates(dark, params.version, params.ecLevel, score);
    } else {
        PackedMatrix packed;
        PackMatrix(ws.matrix, s, packed);
        ScoreMaskCandidates(packed, params.version, params.ecLevel, score);
    }
    params.maskPattern = 7;
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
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
