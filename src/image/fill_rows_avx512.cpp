// The row filler's body on the avx512 path: FillRowsBy on 64-byte vectors.
#include "image/fill_rows.h"

#if VQ_AVX512
#include <immintrin.h>

namespace vqqr {
namespace {

// Lends FillRowsBy its 64-byte moves; a source row of up to 512 bytes is loaded once, a longer one
// again for each row.
struct Avx512Vectors {
    static constexpr size_t kBytes = kAvx512FillBytes;
    struct Vector {
        __m512i v;
    };
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Load(const uint8_t *p) { return {_mm512_loadu_si512(p)}; }
    [[gnu::target(VQ_AVX512_TARGET)]] static void Store(uint8_t *p, const Vector &a) { _mm512_storeu_si512(p, a.v); }
    // p must be a multiple of 64; on an aligned row these start at byte 64, after the first
    // unaligned store.
    [[gnu::target(VQ_AVX512_TARGET)]] static void StoreAligned(uint8_t *p, const Vector &a) {
        _mm512_store_si512(p, a.v);
    }
};
static_assert(sizeof(Avx512Vectors::Vector) == Avx512Vectors::kBytes);

}  // namespace

// Takes 64 bytes or more; 92 gives vectors at 0 and 28, overlapping by 36.
[[gnu::flatten, gnu::target(VQ_AVX512_TARGET)]] void FillRowsOnAvx512(const uint8_t *from, size_t bytes,
                                                                      uint8_t *out, size_t stride, uint32_t rows) {
    FillRowsBy<Avx512Vectors>(from, bytes, out, stride, rows);
}

}  // namespace vqqr
#endif
