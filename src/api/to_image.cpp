#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/api.h"
#include "image/image.h"

namespace vqqr {
namespace {

constexpr uint64_t kMaxAddressableBytes = PTRDIFF_MAX;

bool HasPalette(const ImageRecord &image) { return image.bitCount <= 8; }

// A target must hold pixels, a palette where its depth needs one, and storage
// whose size (row size times height) the address space can hold.
bool IsUsableTarget(const ImageRecord *target) {
    if (target == nullptr || target->bits == nullptr) return false;
    if (HasPalette(*target) && target->palette == nullptr) return false;
    const uint64_t stride = RowBytes(target->bitCount, target->width);
    return target->height == 0 || stride <= kMaxAddressableBytes / target->height;
}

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
    for (uint32_t i = 0; i < entries; ++i) {
        if (PaletteSum(target.palette, i) < PaletteSum(target.palette, c.darkIndex)) {
            c.darkIndex = static_cast<uint8_t>(i);
        } else {
            c.lightIndex = static_cast<uint8_t>(i);
        }
    }
    return c;
}

void WritePixel(uint8_t *row, uint16_t bitCount, uint64_t x, bool light, const PaletteChoice &c) {
    const uint8_t index = light ? c.lightIndex : c.darkIndex;
    switch (bitCount) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
            if (index == 1) {
                row[x / 8] |= bit;
            } else if (index == 0) {
                row[x / 8] &= static_cast<uint8_t>(~bit);
            }
            break;
        }
        case 4: {
            uint8_t &b = row[x / 2];
            b = x % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (index << 4))
                           : static_cast<uint8_t>((b & 0xF0) | (index & 0x0F));
            break;
        }
        case 8: row[x] = index; break;
        case 24: {
            const uint8_t v = light ? 255 : 0;
            row[3 * x] = v;
            row[3 * x + 1] = v;
            row[3 * x + 2] = v;
            break;
        }
        default: break;
    }
}

// One row of the symbol picture into an 8- or 24-bit target row, eight
// pixels (one source byte) at a time through the pixels of each nibble.
class RowConverter {
public:
    RowConverter(uint16_t bitCount, const PaletteChoice &c) : bytesPerPixel_(bitCount / 8u) {
        for (uint32_t v = 0; v < 16; ++v) {
            for (uint32_t p = 0; p < 4; ++p) {
                const bool light = (v >> (3 - p)) & 1;
                const uint8_t value = bitCount == 24 ? (light ? 255 : 0) : (light ? c.lightIndex : c.darkIndex);
                for (uint32_t b = 0; b < bytesPerPixel_; ++b) nibble_[v][p * bytesPerPixel_ + b] = value;
            }
        }
    }
    // width pixels of in (1 bit each, leftmost in bit 7) to out.
    void Convert(const uint8_t *in, uint32_t width, uint8_t *out) const {
        if (bytesPerPixel_ == 1) {
            ConvertAt<1>(in, width, out);
        } else {
            ConvertAt<3>(in, width, out);
        }
    }

private:
    template <size_t kBytesPerPixel>
    void ConvertAt(const uint8_t *in, uint32_t width, uint8_t *out) const {
        constexpr size_t kNibbleBytes = 4 * kBytesPerPixel;
        uint32_t k = 0;
        for (; k + 8 <= width; k += 8, out += 2 * kNibbleBytes) {
            const uint8_t byte = in[k / 8];
            std::memcpy(out, nibble_[byte >> 4], kNibbleBytes);
            std::memcpy(out + kNibbleBytes, nibble_[byte & 15], kNibbleBytes);
        }
        for (uint32_t p = 0; k < width; ++k, ++p) {
            const uint32_t v = (in[k / 8] >> (7 - k % 8)) & 1 ? 15 : 0;
            std::memcpy(out + p * kBytesPerPixel, nibble_[v], kBytesPerPixel);
        }
    }

    uint32_t bytesPerPixel_;
    uint8_t nibble_[16][12];
};

// The rows of a symbol picture that are equal by construction: all margin
// rows, and the moduleSize rows of each module row. Stored rows run
// bottom-up.
class RowGroups {
public:
    RowGroups(const QREncodeParams &clamped, uint32_t height)
        : height_(height),
          top_(clamped.marginTop),
          side_(height - clamped.marginTop - clamped.marginBottom),
          moduleSize_(clamped.moduleSize) {}
    // -1 for a margin row, else the module row that stored row `row` shows.
    int64_t Of(uint32_t row) const {
        const uint32_t y = height_ - 1 - row;
        if (y < top_ || y - top_ >= side_) return -1;
        return (y - top_) / moduleSize_;
    }

private:
    uint32_t height_, top_, side_, moduleSize_;
};

// From this much painted area on, repeated rows are written with stores
// that bypass the caches: the picture outgrows them, and such stores need not
// read the lines they fill.
constexpr size_t kStreamingBytes = size_t{4} << 20;

void CopyRow(uint8_t *out, const uint8_t *from, size_t bytes, [[maybe_unused]] bool streaming) {
#if defined(__SSE2__)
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
#if defined(__SSE2__)
    if (streaming) _mm_sfence();
#endif
}

bool IsDrawnDepth(uint16_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
}

// An image record that releases its storage, if any, on every path out.
class ScopedImage {
public:
    ScopedImage() { ImageInit(&record_); }
    ~ScopedImage() { ImageFree(&record_); }
    ScopedImage(const ScopedImage &) = delete;
    ScopedImage &operator=(const ScopedImage &) = delete;

    ImageRecord *get() { return &record_; }
    const ImageRecord &operator*() const { return record_; }

private:
    ImageRecord record_;
};

}  // namespace

bool PictureFits(const TargetArea &area, uint32_t pictureWidth, uint32_t pictureHeight) {
    return area.x >= 0 && area.y >= 0 && pictureWidth != 0 && pictureHeight != 0 &&
           static_cast<uint64_t>(area.x) + pictureWidth <= area.width &&
           static_cast<uint64_t>(area.y) + pictureHeight <= area.height;
}

ResultCode EncodeIntoImage(const QREncodeParams *params, ImageRecord *target, int32_t x, int32_t y) {
    if (!IsUsableTarget(target)) return kResultNoTargetImage;

    ScopedImage scoped;
    const TargetArea area{x, y, target->width, target->height};
    const ResultCode r = EncodeRequest(params, scoped.get(), &area);
    if (r != kResultOk) return r;
    const ImageRecord &symbol = *scoped;

    if (IsDrawnDepth(target->bitCount)) {
        const PaletteChoice choice = HasPalette(*target) ? ScanPalette(*target) : PaletteChoice{};
        const size_t symbolStride = static_cast<size_t>(RowBytes(1, symbol.width));
        const size_t targetStride = static_cast<size_t>(RowBytes(target->bitCount, target->width));
        const size_t firstRow = target->height - symbol.height - static_cast<uint32_t>(y);
        if (target->bitCount == 8 || target->bitCount == 24) {
            // Whole bytes per pixel: a row of the same group as the one below
            // it in the symbol picture is copied from the target row drawn
            // for that one.
            QREncodeParams request = *params;
            ClampRequest(request);
            const RowGroups groups(request, symbol.height);
            const RowConverter converter(target->bitCount, choice);
            const size_t bytesPerPixel = target->bitCount / 8u;
            const size_t span = symbol.width * bytesPerPixel;
            const bool streaming = span * symbol.height >= kStreamingBytes;
            const uint8_t *drawn = nullptr;  // the target row drawn for the current run of equal rows
            for (uint32_t row = 0; row < symbol.height; ++row) {
                const uint8_t *in = symbol.bits + row * symbolStride;
                uint8_t *out = target->bits + (firstRow + row) * targetStride + static_cast<size_t>(x) * bytesPerPixel;
                if (row > 0 && groups.Of(row) == groups.Of(row - 1)) {
                    CopyRow(out, drawn, span, streaming);
                } else {
                    converter.Convert(in, symbol.width, out);
                    drawn = out;
                }
            }
            FinishRows(streaming);
        } else {
            for (uint32_t row = 0; row < symbol.height; ++row) {
                const uint8_t *in = symbol.bits + row * symbolStride;
                uint8_t *out = target->bits + (firstRow + row) * targetStride;
                for (uint32_t k = 0; k < symbol.width; ++k) {
                    const bool light = (in[k / 8] >> (7 - k % 8)) & 1;
                    WritePixel(out, target->bitCount, static_cast<uint64_t>(x) + k, light, choice);
                }
            }
        }
    }
    return kResultOk;
}

}  // namespace vqqr
