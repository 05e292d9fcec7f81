// The row filler that both painters use: one drawn row copied into a run of
// equal rows. Its plain body and its sse2 body are in fill_rows.cpp with the
// choice among the paths; the avx2 and avx512 bodies, FillRowsBy on their
// vectors, in fill_rows_avx2.cpp and fill_rows_avx512.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/cpu.h"

namespace vqqr {

// Writes runs of equal rows of `bytes` bytes on the processor path given,
// one that CpuCanRun accepts. Streaming rows (kStreamingBytes, image/image.h)
// are copied plainly, with SSE2 by stores that bypass the caches, whose
// order Finish settles.
class RowFiller {
public:
    using Body = void (*)(const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows);

    RowFiller(CpuPath path, size_t bytes, bool streaming);

    // The bytes at from into `rows` rows from out on, `stride` bytes apart;
    // from lies in none of them.
    void Fill(const uint8_t *from, uint8_t *out, size_t stride, uint32_t rows) const;
    // Orders the streaming stores before the call returns.
    void Finish() const;

private:
    size_t bytes_;
    bool streaming_;
    Body body_ = nullptr;  // null: the plain copy
};

// The `bytes` bytes at from into `rows` rows from out on, `stride` bytes
// apart, by vectors on the path where a row holds one, else by memcpy; from
// lies in none of the rows.
void FillRows(CpuPath path, const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows);

// Eight vectors held at most: the vector registers of 32-bit code.
inline constexpr size_t kHeldVectors = 8;

// A row of up to kHeldVectors vectors held in registers and stored to every
// row: no load waits behind the stores, and a short row takes fewer stores
// than the aligned ones below would (2 for 92 bytes of 64-byte vectors,
// against 3).
template <typename V, size_t... J>
[[gnu::always_inline]] inline void StoreHeldRow(std::index_sequence<J...>, const uint8_t *from, size_t bytes,
                                                uint8_t *out, size_t stride, uint32_t rows) {
    const typename V::Vector v[] = {V::Load(from + J * V::kBytes)..., V::Load(from + bytes - V::kBytes)};
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *const row = out + r * stride;
        (V::Store(row + J * V::kBytes, v[J]), ...);
        V::Store(row + bytes - V::kBytes, v[sizeof...(J)]);
    }
}

// The row's 1..kHeldVectors vectors, the last ending at `bytes`.
template <typename V, size_t... K>
[[gnu::always_inline]] inline void StoreHeldRows(std::index_sequence<K...>, const uint8_t *from, size_t bytes,
                                                 uint8_t *out, size_t stride, uint32_t rows) {
    const size_t vectors = (bytes + V::kBytes - 1) / V::kBytes;
    ((vectors == K + 1 ? StoreHeldRow<V>(std::make_index_sequence<K>{}, from, bytes, out, stride, rows) : void()), ...);
}

// The body of every vector path, on the vectors V (kBytes, Vector, Load,
// Store, StoreAligned): the `bytes` bytes at from, V::kBytes or more, into
// each of `rows` rows from out on, `stride` bytes apart, the rows in order.
// A longer row than the registers hold is copied from its first byte to its
// last: a vector at the row's start, then whole vectors at out's vector
// boundaries, then one ending at the row's end, the first and the last
// overlapping their neighbours. An aligned store fills one cache line, never
// two, and rows written in order let the processor fetch ahead the lines
// that come next; this runs at about 1.1 to 1.3 times a memset of the rows,
// against 1.3 to 1.5 for blocks of a few vectors held in registers across
// the rows. The vectors are wrapped as those of the other fast stages, so
// that the bodies keep their calling convention.
template <typename V>
[[gnu::always_inline]] inline void FillRowsBy(const uint8_t *from, size_t bytes, uint8_t *out, size_t stride,
                                              uint32_t rows) {
    if (bytes <= kHeldVectors * V::kBytes) {
        StoreHeldRows<V>(std::make_index_sequence<kHeldVectors>{}, from, bytes, out, stride, rows);
        return;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *const row = out + r * stride;
        V::Store(row, V::Load(from));
        size_t at = V::kBytes - (reinterpret_cast<uintptr_t>(row) & (V::kBytes - 1));
        for (; at + V::kBytes <= bytes; at += V::kBytes) V::StoreAligned(row + at, V::Load(from + at));
        V::Store(row + bytes - V::kBytes, V::Load(from + bytes - V::kBytes));
    }
}

// The bodies of the avx2 and avx512 paths, for rows of at least 32 and 64
// bytes.
inline constexpr size_t kAvx2FillBytes = 32;
inline constexpr size_t kAvx512FillBytes = 64;
void FillRowsOnAvx2(const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows);
void FillRowsOnAvx512(const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows);

}  // namespace vqqr
