// The row filler's body on the avx2 path: FillRowsBy on 32-byte vectors.
#include "image/fill_rows.h"

#if VQ_AVX2
#include <immintrin.h>

namespace vqqr {
namespace {

// Lends FillRowsBy its unaligned and aligned 32-byte moves; rows of up to 256 bytes stay in
// registers, longer ones are copied vector by vector.
struct Avx2Vectors {
    static constexpr size_t kBytes = kAvx2FillBytes;
    struct Vector {
        __m256i v;
    };
    [[gnu::target("avx2")]] static Vector Load(const uint8_t *p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))};
    }
    [[gnu::target("avx2")]] static void Store(uint8_t *p, const Vector &a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a.v);
    }
    // p must be a multiple of 32, or the store faults; a row 20 bytes past one starts these at
    // byte 12.
    [[gnu::target("avx2")]] static void StoreAligned(uint8_t *p, const Vector &a) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(p), a.v);
    }
};
static_assert(sizeof(Avx2Vectors::Vector) == Avx2Vectors::kBytes);

}  // namespace

// A row under 32 bytes would make bytes - 32 wrap.
[[gnu::flatten, gnu::target("avx2")]] void FillRowsOnAvx2(const uint8_t *from, size_t bytes, uint8_t *out,
                                                          size_t stride, uint32_t rows) {
    FillRowsBy<Avx2Vectors>(from, bytes, out, stride, rows);
}

}  // namespace vqqr
#endif
