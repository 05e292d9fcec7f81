#include "image/fill_rows.h"

#include <cstring>

namespace vqqr {
namespace {

// Copies `bytes` bytes from `from` to `out`. When streaming, with SSE2, the
// whole 16-byte blocks from the first 16-byte boundary of out on are written
// with stores that bypass the caches, the bytes before and after them by
// plain copies; a row too short to reach that boundary is copied plainly.
void CopyRow(uint8_t *out, const uint8_t *from, size_t bytes, [[maybe_unused]] bool streaming) {
#if VQ_SSE2
    if (streaming) {
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(out) & 15)) & 15;
        if (head < bytes) {
            std::memcpy(out, from, head);
            size_t i = head;
            for (; i + 16 <= bytes; i += 16) {
                _mm_stream_si128(reinterpret_cast<__m128i *>(out + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
            }
            std::memcpy(out + i, from + i, bytes - i);
            return;
        }
    }
#endif
    std::memcpy(out, from, bytes);
}

#if VQ_SSE2
struct Sse2Vectors {
    static constexpr size_t kBytes = 16;
    struct Vector {
        __m128i v;
    };
    static Vector Load(const uint8_t *p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))}; }
    static void Store(uint8_t *p, const Vector &a) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), a.v); }
    static void StoreAligned(uint8_t *p, const Vector &a) { _mm_store_si128(reinterpret_cast<__m128i *>(p), a.v); }
};

void FillRowsOnSse2(const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows) {
    FillRowsBy<Sse2Vectors>(from, bytes, out, stride, rows);
}
#endif

}  // namespace

// The widest vectors of the path that fit in a row; the plain copy for
// streaming rows and rows shorter than a vector.
RowFiller::RowFiller([[maybe_unused]] CpuPath path, size_t bytes, bool streaming)
    : bytes_(bytes), streaming_(streaming) {
    if (streaming) return;
#if VQ_AVX512
    if (path == CpuPath::kAvx512 && bytes >= kAvx512FillBytes) body_ = FillRowsOnAvx512;
#endif
#if VQ_AVX2
    if (body_ == nullptr && (path == CpuPath::kAvx2 || path == CpuPath::kAvx512) && bytes >= kAvx2FillBytes) {
        body_ = FillRowsOnAvx2;
    }
#endif
#if VQ_SSE2
    if (body_ == nullptr && path != CpuPath::kPortable && bytes >= Sse2Vectors::kBytes) body_ = FillRowsOnSse2;
#endif
}

void RowFiller::Fill(const uint8_t *from, uint8_t *out, size_t stride, uint32_t rows) const {
    if (body_ != nullptr) {
        body_(from, bytes_, out, stride, rows);
        return;
    }
    for (uint32_t r = 0; r < rows; ++r) CopyRow(out + r * stride, from, bytes_, streaming_);
}

void RowFiller::Finish() const {
#if VQ_SSE2
    if (streaming_) _mm_sfence();
#endif
}

void FillRows(CpuPath path, const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows) {
    RowFiller(path, bytes, false).Fill(from, out, stride, rows);
}

}  // namespace vqqr
