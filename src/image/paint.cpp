#include <cstddef>
#include <cstring>

#include "core/cpu.h"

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
    for (uint32_t i = 0; i < entries; ++i) {
        if (PaletteSum(target.palette, i) < PaletteSum(target.palette, c.darkIndex)) {
            c.darkIndex = static_cast<uint8_t>(i);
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
          width_(width),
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

    // The picture's 1-bit row `in` as the target's bytes from firstByte_ on,
    // into scratch: at most 4 * ((width + 7) / 8) + 1 bytes.
    void Convert(const uint8_t *in, uint8_t *scratch) const {
        const size_t inBytes = (width_ + 7) / 8;
        size_t n;
        if (bitCount_ == 1) {
            for (size_t j = 0; j < inBytes; ++j) scratch[j] = static_cast<uint8_t>((in[j] & lightBits_) | (~in[j] & darkBits_));
            n = inBytes;
        } else {
            for (size_t j = 0; j < inBytes; ++j) std::memcpy(scratch + 4 * j, quad_[in[j]], 4);
            n = 4 * inBytes;
        }
        if (shift_ == 0) return;
        uint8_t carry = 0;
        for (size_t j = 0; j < n; ++j) {
            const uint8_t v = scratch[j];
            scratch[j] = static_cast<uint8_t>(carry | v >> shift_);
            carry = static_cast<uint8_t>(v << (8 - shift_));
        }
        scratch[n] = carry;
    }

    // The converted row into a target row, the pixels outside the picture
    // kept. A picture is at least 21 pixels wide, so its pixels take three
    // bytes or more.
    void Merge(const uint8_t *scratch, uint8_t *targetRow) const {
        uint8_t *out = targetRow + firstByte_;
        out[0] = static_cast<uint8_t>((out[0] & keepFirst_) | (scratch[0] & ~keepFirst_));
        std::memcpy(out + 1, scratch + 1, bytes_ - 2);
        out[bytes_ - 1] = static_cast<uint8_t>((out[bytes_ - 1] & keepLast_) | (scratch[bytes_ - 1] & ~keepLast_));
    }

private:
    uint16_t bitCount_;
    uint32_t width_;
    uint32_t shift_;     // bits of the first byte before the picture's first pixel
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
        // Through the picture's storage: the 1-bit row in its first row, the
        // target's bytes in the five after it (the picture has 21 rows or
        // more, each of (width + 7) / 8 bytes or more).
        const SubByteRow converter(target.bitCount, x, picture.width, choice);
        const size_t pictureStride = static_cast<size_t>(RowBytes(1, picture.width));
        uint8_t *const scratch = picture.bits + pictureStride;
        rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t first, uint32_t rowCount) {
            rows.Draw(moduleRow, picture.bits);
            converter.Convert(picture.bits, scratch);
            for (uint32_t row = first; row < first + rowCount; ++row) {
                converter.Merge(scratch, target.bits + (firstRow + row) * targetStride);
            }
        });
    }
    return kResultOk;
}

}  // namespace vqqr
