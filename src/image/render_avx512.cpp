#include "image/render.h"

#include "core/cpu.h"

#if VQ_AVX512
#include <immintrin.h>

#include "image/image.h"

namespace vqqr {

// A row in one vector of four words: the dark words of its module row moved
// up by the words of the left margin and shifted by its bits, the first
// pixel in bit 0, then the bytes of the light pixels reversed at once, as
// the picture holds a byte's first pixel in bit 7.
[[gnu::target(VQ_AVX512_TARGET)]] void DrawNarrowPictureOnAvx512(const QREncodeParams &params,
                                                                 const SymbolWorkspace &ws, ImageRecord &image) {
    static_assert(kNarrowWords == 4 && kLineWords == 3);
    const uint32_t side = static_cast<uint32_t>(SymbolSide(params.version));
    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));  // at most 32 bytes
    const uint32_t symbolBottom = params.marginBottom;
    const int lead = static_cast<int>(params.marginLeft / 64);
    const int offset = static_cast<int>(params.marginLeft % 64);
    // Word k of the row holds dark words k - lead and k - lead - 1, where
    // those are 0..2.
    int64_t from[2][kNarrowWords] = {};
    __mmask8 held[2] = {0, 0};
    for (int back = 0; back < 2; ++back) {
        for (int k = 0; k < static_cast<int>(kNarrowWords); ++k) {
            const int d = k - lead - back;
            if (d >= 0 && d < kLineWords) {
                held[back] = static_cast<__mmask8>(held[back] | 1u << k);
                from[back][k] = d;
            }
        }
    }
    const __m256i fromWord = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[0]));
    const __m256i fromWordBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[1]));
    const __m256i up = _mm256_set1_epi64x(offset);
    const __m256i down = _mm256_set1_epi64x(64 - offset);  // 64: nothing
    const __m256i reverseBitsOfBytes = _mm256_set1_epi64x(0x8040201008040201);
    const __mmask32 rowBytes = static_cast<__mmask32>(~uint64_t{0} >> (64 - stride));
    for (uint32_t r = 0; r < image.height; ++r) {
        __m256i dark = _mm256_setzero_si256();
        if (r >= symbolBottom && r < symbolBottom + side) {
            dark = _mm256_maskz_loadu_epi64(0x7, ws.darkCells.rows[side - 1 - (r - symbolBottom)]);
        }
        const __m256i pixels =
            _mm256_or_si256(_mm256_sllv_epi64(_mm256_maskz_permutexvar_epi64(held[0], fromWord, dark), up),
                            _mm256_srlv_epi64(_mm256_maskz_permutexvar_epi64(held[1], fromWordBefore, dark), down));
        const __m256i light = _mm256_ternarylogic_epi64(pixels, pixels, pixels, 0x55);  // ~pixels
        _mm256_mask_storeu_epi8(image.bits + r * stride, rowBytes,
                                _mm256_gf2p8affine_epi64_epi8(light, reverseBitsOfBytes, 0));
    }
}

}  // namespace vqqr
#endif
