#include <cstddef>
#include <cstring>
#include <utility>

#include "core/cpu.h"

#if VQ_AVX2
#include <immintrin.h>
#endif

#include "image/image.h"

namespace vqqr {
namespace {

uint32_t PaletteSum(const uint8_t *palette, uint32_t index) {
    const uint8_t *entry = palette + 4 * static_cast<size_t>(index);
    return static_cast<uint32_t>(entry[0]) + entry[1] + entry[2];
}

struct PaletteChoice {
    uint8_t darkIndex = 0;
    uint8_t lightIndex = 0;
};

// darkIndex: the lowest index of least blue + green + red. lightIndex: the
// highest index whose sum is not below that of the darkest entry before it.
PaletteChoice ScanPalette(const ImageRecord &target) {
    PaletteChoice c;
    const uint32_t entries = 1u << target.bitCount;
    uint32_t darkSum = PaletteSum(target.palette, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t sum = PaletteSum(target.palette, i);
        if (sum < darkSum) {
            c.darkIndex = static_cast<uint8_t>(i);
            darkSum = sum;
        } else {
            c.lightIndex = static_cast<uint8_t>(i);
        }
    }
    return c;
}

// The pixels of one picture row in a target row of 1 or 4 bits per pixel:
// the bytes that hold them, of which the first and the last may hold pixels
// beside the picture too.
class SubByteRow {
public:
    SubByteRow(uint16_t bitCount, uint64_t x, uint32_t width, const PaletteChoice &c)
        : bitCount_(bitCount),
          shift_(static_cast<uint32_t>(x * bitCount % 8)),
          firstByte_(static_cast<size_t>(x * bitCount / 8)),
          bytes_(static_cast<size_t>((shift_ + uint64_t{width} * bitCount + 7) / 8)) {
        const uint32_t endBits = static_cast<uint32_t>((shift_ + uint64_t{width} * bitCount) % 8);
        keepFirst_ = static_cast<uint8_t>(~(0xFFu >> shift_));
        keepLast_ = static_cast<uint8_t>(endBits == 0 ? 0 : 0xFFu >> endBits);
        lightBits_ = c.lightIndex & 1 ? 0xFF : 0;
        darkBits_ = c.darkIndex & 1 ? 0xFF : 0;
        if (bitCount != 4) return;
        uint8_t pair[4];  // two pixels, the first in bit 1 of the index
        for (uint32_t v = 0; v < 4; ++v) {
            const uint8_t first = (v & 2 ? c.lightIndex : c.darkIndex) & 0x0F;
            const uint8_t second = (v & 1 ? c.lightIndex : c.darkIndex) & 0x0F;
            pair[v] = static_cast<uint8_t>(first << 4 | second);
        }
        for (uint32_t v = 0; v < 256; ++v) {
            for (uint32_t b = 0; b < 4; ++b) quad_[v][b] = pair[(v >> (6 - 2 * b)) & 3];
        }
    }

    // Pixels of the target's first byte of the picture that come before the
    // picture's first pixel; PictureRows::Draw puts as many light pixels
    // before the row, so that its pixels fall where the target holds them.
    uint32_t LeadPixels() const { return shift_ / bitCount_; }
    size_t FirstByte() const { return firstByte_; }
    size_t Bytes() const { return bytes_; }
    // The first or the last byte holds pixels beside the picture.
    bool SharesFirst() const { return keepFirst_ != 0; }
    bool SharesLast() const { return keepLast_ != 0; }
    // The drawn row's bytes are the target's, whole: 1 bit per pixel, light
    // as set bits, and no byte shared.
    bool TakesRowAsDrawn() const {
        return bitCount_ == 1 && lightBits_ == 0xFF && darkBits_ == 0 && !SharesFirst() && !SharesLast();
    }

    // The 1-bit row drawn after LeadPixels() pixels as the target's bytes:
    // for 1 bit per pixel in place, returning `row`; for 4 bits into
    // `scratch`, 4 * ((bytes + 3) / 4) bytes.
    const uint8_t *Convert(uint8_t *row, uint8_t *scratch) const {
        if (bitCount_ == 1) {
            if (lightBits_ != 0xFF || darkBits_ != 0) {
                for (size_t j = 0; j < bytes_; ++j) row[j] = static_cast<uint8_t>((row[j] & lightBits_) | (~row[j] & darkBits_));
            }
            return row;
        }
        for (size_t j = 0; j < (bytes_ + 3) / 4; ++j) std::memcpy(scratch + 4 * j, quad_[row[j]], 4);
        return scratch;
    }

    // The first and the last of the converted bytes into a target row, the
    // pixels beside the picture kept, where they share their byte.
    void MergeEdges(const uint8_t *converted, uint8_t *targetRow) const {
        uint8_t *out = targetRow + firstByte_;
        if (SharesFirst()) out[0] = static_cast<uint8_t>((out[0] & keepFirst_) | (converted[0] & ~keepFirst_));
        if (SharesLast()) {
            out[bytes_ - 1] = static_cast<uint8_t>((out[bytes_ - 1] & keepLast_) | (converted[bytes_ - 1] & ~keepLast_));
        }
    }

private:
    uint16_t bitCount_;
    uint32_t shift_;  // bits of the first byte before the picture's first pixel
    size_t firstByte_;
    size_t bytes_;
    uint8_t keepFirst_, keepLast_;  // the bits of the first and last byte outside the picture
    uint8_t lightBits_, darkBits_;  // a 1-bit target's byte of light or of dark pixels
    uint8_t quad_[256][4];          // a 4-bit target's bytes of eight pixels, the first in bit 7 of the index
};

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

// Orders the streaming stores before the call returns.
void FinishRows([[maybe_unused]] bool streaming) {
#if VQ_SSE2
    if (streaming) _mm_sfence();
#endif
}

// Eight vectors held at most: the vector registers of 32-bit code.
constexpr size_t kHeldVectors = 8;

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

// The `bytes` bytes at from, V::kBytes or more, into each of `rows` rows from
// out on, `stride` bytes apart, the rows in order. A longer row than the
// registers hold is copied from its first byte to its last: a vector at
// the row's start, then whole vectors at out's vector boundaries, then one
// ending at the row's end, the first and the last overlapping their
// neighbours. An aligned store fills one cache line, never two, and rows
// written in order let the processor fetch ahead the lines that come next;
// this runs at about 1.1 to 1.3 times a memset of the rows, against 1.3 to
// 1.5 for blocks of a few vectors held in registers across the rows. The
// vectors are wrapped as those of the other fast stages, so that the bodies
// keep their calling convention.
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

#if VQ_AVX2
struct Avx2Vectors {
    static constexpr size_t kBytes = 32;
    struct Vector {
        __m256i v;
    };
    [[gnu::target("avx2")]] static Vector Load(const uint8_t *p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))};
    }
    [[gnu::target("avx2")]] static void Store(uint8_t *p, const Vector &a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a.v);
    }
    [[gnu::target("avx2")]] static void StoreAligned(uint8_t *p, const Vector &a) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(p), a.v);
    }
};

[[gnu::noinline, gnu::flatten, gnu::target("avx2")]] void FillRowsOnAvx2(const uint8_t *from, size_t bytes,
                                                                         uint8_t *out, size_t stride, uint32_t rows) {
    FillRowsBy<Avx2Vectors>(from, bytes, out, stride, rows);
}
#endif

#if VQ_AVX512
struct Avx512Vectors {
    static constexpr size_t kBytes = 64;
    struct Vector {
        __m512i v;
    };
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Load(const uint8_t *p) { return {_mm512_loadu_si512(p)}; }
    [[gnu::target(VQ_AVX512_TARGET)]] static void Store(uint8_t *p, const Vector &a) { _mm512_storeu_si512(p, a.v); }
    [[gnu::target(VQ_AVX512_TARGET)]] static void StoreAligned(uint8_t *p, const Vector &a) {
        _mm512_store_si512(p, a.v);
    }
};

[[gnu::noinline, gnu::flatten, gnu::target(VQ_AVX512_TARGET)]] void FillRowsOnAvx512(const uint8_t *from,
                                                                                     size_t bytes, uint8_t *out,
                                                                                     size_t stride, uint32_t rows) {
    FillRowsBy<Avx512Vectors>(from, bytes, out, stride, rows);
}
#endif

// Writes runs of equal rows of `bytes` bytes on the processor path given.
class RowFiller {
public:
    using Body = void (*)(const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows);

    RowFiller([[maybe_unused]] CpuPath path, size_t bytes, bool streaming) : bytes_(bytes), streaming_(streaming) {
        if (streaming) return;
#if VQ_AVX512
        if (path == CpuPath::kAvx512 && bytes >= Avx512Vectors::kBytes) body_ = FillRowsOnAvx512;
#endif
#if VQ_AVX2
        if (body_ == nullptr && (path == CpuPath::kAvx2 || path == CpuPath::kAvx512) && bytes >= Avx2Vectors::kBytes) {
            body_ = FillRowsOnAvx2;
        }
#endif
#if VQ_SSE2
        if (body_ == nullptr && path != CpuPath::kPortable && bytes >= Sse2Vectors::kBytes) body_ = FillRowsOnSse2;
#endif
    }

    // The bytes at from into `rows` rows from out on, `stride` bytes apart;
    // from lies in none of them.
    void Fill(const uint8_t *from, uint8_t *out, size_t stride, uint32_t rows) const {
        if (body_ != nullptr) {
            body_(from, bytes_, out, stride, rows);
            return;
        }
        for (uint32_t r = 0; r < rows; ++r) CopyRow(out + r * stride, from, bytes_, streaming_);
    }
    void Finish() const { FinishRows(streaming_); }

private:
    size_t bytes_;
    bool streaming_;
    Body body_ = nullptr;
};

}  // namespace

void FillRows(CpuPath path, const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows) {
    RowFiller(path, bytes, false).Fill(from, out, stride, rows);
}

namespace {

bool IsDrawnDepth(uint16_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
}

}  // namespace

bool PictureFits(const TargetPlacement &place, uint32_t pictureWidth, uint32_t pictureHeight) {
    return place.x >= 0 && place.y >= 0 && pictureWidth != 0 && pictureHeight != 0 &&
           static_cast<uint64_t>(place.x) + pictureWidth <= place.target->width &&
           static_cast<uint64_t>(place.y) + pictureHeight <= place.target->height;
}

ResultCode PaintIntoTarget(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &picture,
                           const TargetPlacement &place) {
    const ResultCode r = CreateSymbolPicture(params, picture);
    if (r != kResultOk) return r;
    ImageRecord &target = *place.target;
    if (!IsDrawnDepth(target.bitCount)) return kResultOk;

    const PaletteChoice choice = HasPalette(target) ? ScanPalette(target) : PaletteChoice{};
    const size_t targetStride = static_cast<size_t>(RowBytes(target.bitCount, target.width));
    uint8_t *const firstRow = target.bits + (target.height - picture.height - static_cast<uint32_t>(place.y)) * targetStride;
    const uint64_t x = static_cast<uint32_t>(place.x);
    const size_t pictureStride = static_cast<size_t>(RowBytes(1, picture.width));
    if (target.bitCount == 8 || target.bitCount == 24) {
        // Whole bytes per pixel, and the bytes of a pixel alike: each run of
        // equal rows is drawn once, into the picture's storage where it holds
        // a row (a 24-bit row of a picture of fewer than 24 rows may not fit),
        // else into the run's first target row, and the run's rows filled
        // from it.
        const size_t bytesPerPixel = target.bitCount / 8u;
        const uint8_t lightByte = target.bitCount == 24 ? 255 : choice.lightIndex;
        const uint8_t darkByte = target.bitCount == 24 ? 0 : choice.darkIndex;
        const size_t span = picture.width * bytesPerPixel;
        const bool apart = span <= pictureStride * picture.height;
        const RowFiller filler(place.path, span, span * picture.height >= kStreamingBytes);
        const PictureRows rows(params, ws, RowForm{place.path, static_cast<uint32_t>(bytesPerPixel), 0});
        rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t first, uint32_t rowCount) {
            uint8_t *const out = firstRow + first * targetStride + x * bytesPerPixel;
            if (apart) {
                rows.DrawBytes(moduleRow, picture.bits, lightByte, darkByte);
                filler.Fill(picture.bits, out, targetStride, rowCount);
            } else {
                rows.DrawBytes(moduleRow, out, lightByte, darkByte);
                filler.Fill(out, out + targetStride, targetStride, rowCount - 1);
            }
        });
        filler.Finish();
    } else {
        // Through the picture's storage: the 1-bit row in its first two rows,
        // the target's bytes from its third on (the picture has 21 rows or
        // more, each of (width + 7) / 8 bytes or more, and the target's bytes
        // take at most four times as many and five more). The bytes that hold
        // pixels beside the picture are merged one at a time, the others
        // filled.
        const SubByteRow converter(target.bitCount, x, picture.width, choice);
        uint8_t *const scratch = picture.bits + 2 * pictureStride;
        const size_t skipFirst = converter.SharesFirst() ? 1 : 0;
        const size_t inner = converter.Bytes() - skipFirst - (converter.SharesLast() ? 1 : 0);
        const RowFiller filler(place.path, inner, false);
        const PictureRows rows(params, ws, RowForm{place.path, 0, converter.LeadPixels()});
        const bool asDrawn = converter.TakesRowAsDrawn();
        rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t first, uint32_t rowCount) {
            uint8_t *const out = firstRow + first * targetStride;
            if (asDrawn && rows.DrawInto(moduleRow, out + converter.FirstByte(), converter.Bytes(), targetStride, rowCount)) {
                return;
            }
            rows.Draw(moduleRow, picture.bits);
            const uint8_t *const converted = converter.Convert(picture.bits, scratch);
            if (converter.SharesFirst() || converter.SharesLast()) {
                for (uint32_t row = 0; row < rowCount; ++row) converter.MergeEdges(converted, out + row * targetStride);
            }
            filler.Fill(converted + skipFirst, out + converter.FirstByte() + skipFirst, targetStride, rowCount);
        });
    }
    return kResultOk;
}

}  // namespace vqqr
