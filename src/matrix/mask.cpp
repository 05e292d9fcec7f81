#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vqqr {
namespace {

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

}  // namespace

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
// The matrix is packed once and the eight candidates are scored side by
// side; then the format and version bits of mask 7 are drawn.
void ScoreMasks(QREncodeParams &params, SymbolWorkspace &ws, int32_t score[8]) {
    const int s = SymbolSide(params.version);
    PackedMatrix packed;
    PackMatrix(ws.matrix, s, packed);
    int32_t scores[8];
    ScoreMaskCandidates(packed, params.version, params.ecLevel, scores);
    for (int k = 0; k < 8; ++k) score[k] = scores[k];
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
