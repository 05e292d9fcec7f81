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

private:
    ImageRecord record_;
};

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
    const PictureRows rows(params, ws);
    const size_t targetStride = static_cast<size_t>(RowBytes(target.bitCount, target.width));
    const size_t firstRow = target.height - picture.height - static_cast<uint32_t>(place.y);
    const uint64_t x = static_cast<uint32_t>(place.x);
    if (target.bitCount == 8 || target.bitCount == 24) {
        // Whole bytes per pixel, and the bytes of a pixel alike: the first
        // target row of a run of equal rows is drawn, the others copy it.
        const size_t bytesPerPixel = target.bitCount / 8u;
        const uint8_t lightByte = target.bitCount == 24 ? 255 : choice.lightIndex;
        const uint8_t darkByte = target.bitCount == 24 ? 0 : choice.darkIndex;
        const size_t span = picture.width * bytesPerPixel;
        const bool streaming = span * picture.height >= kStreamingBytes;
        rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t first, uint32_t rowCount) {
            uint8_t *const drawn = target.bits + (firstRow + first) * targetStride + x * bytesPerPixel;
            rows.DrawBytes(moduleRow, drawn, static_cast<uint32_t>(bytesPerPixel), lightByte, darkByte);
            for (uint32_t p = 1; p < rowCount; ++p) CopyRow(drawn + p * targetStride, drawn, span, streaming);
        });
        FinishRows(streaming);
    } else {
        // Through the picture's first stored row, pixel by pixel: a target
        // byte may hold pixels on both sides of the picture's edge.
        uint8_t *const drawnRow = picture.bits;
        rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t first, uint32_t rowCount) {
            rows.Draw(moduleRow, drawnRow);
            for (uint32_t row = first; row < first + rowCount; ++row) {
                uint8_t *out = target.bits + (firstRow + row) * targetStride;
                for (uint32_t k = 0; k < picture.width; ++k) {
                    const bool light = (drawnRow[k / 8] >> (7 - k % 8)) & 1;
                    WritePixel(out, target.bitCount, x + k, light, choice);
                }
            }
        });
    }
    return kResultOk;
}

ResultCode EncodeIntoImage(const QREncodeParams *params, ImageRecord *target, int32_t x, int32_t y) {
    if (!IsUsableTarget(target)) return kResultNoTargetImage;
    ScopedImage picture;
    const TargetPlacement place{target, x, y};
    return EncodeRequest(params, picture.get(), &place);
}

}  // namespace vqqr
