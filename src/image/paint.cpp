#include <cstddef>
#include <cstring>

#include "image/fill_rows.h"
#include "image/image.h"
#include "image/picture_rows.h"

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

// The 1-bit row PictureRows::Draw gives for a picture `width` pixels wide
// after up to 7 lead pixels (those of a 1-bit target's byte).
size_t DrawnRowBytes(uint32_t width) { return static_cast<size_t>(RowBytes(1, uint64_t{width} + 7)); }

bool IsDrawnDepth(uint16_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
}

// The target's stored rows under the picture, from the one its stored row 0
// lands on, their depth, and the pixel column of the picture's first pixel.
struct TargetRows {
    uint8_t *first;
    size_t stride;
    uint16_t bitCount;
    uint64_t x;
};

TargetRows RowsUnderPicture(const TargetPlacement &place, const ImageRecord &picture) {
    const ImageRecord &target = *place.target;
    const size_t stride = static_cast<size_t>(RowBytes(target.bitCount, target.width));
    uint8_t *const first = target.bits + (target.height - picture.height - static_cast<uint32_t>(place.y)) * stride;
    return {first, stride, target.bitCount, static_cast<uint32_t>(place.x)};
}

// Whole bytes per pixel, 8 or 24 bits, and the bytes of a pixel alike: each
// run of equal rows is drawn once into its first target row, and the run's
// other rows filled from it.
void PaintBytePixels(const QREncodeParams &params, const SymbolWorkspace &ws, const ImageRecord &picture,
                     const TargetRows &under, const PaletteChoice &choice, CpuPath path) {
    const bool trueColour = under.bitCount == 24;
    const size_t bytesPerPixel = under.bitCount / 8u;
    const uint8_t lightByte = trueColour ? 255 : choice.lightIndex;
    const uint8_t darkByte = trueColour ? 0 : choice.darkIndex;
    const size_t span = picture.width * bytesPerPixel;
    const RowFiller filler(path, span, span * picture.height >= kStreamingBytes);
    const PictureRows rows(params, ws, RowForm{path, static_cast<uint32_t>(bytesPerPixel), 0});
    rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t first, uint32_t rowCount) {
        uint8_t *const out = under.first + first * under.stride + under.x * bytesPerPixel;
        rows.DrawBytes(moduleRow, out, lightByte, darkByte);
        filler.Fill(out, out + under.stride, under.stride, rowCount - 1);
    });
    filler.Finish();
}

// 1 or 4 bits per pixel, through the scratch of PaintScratchBytes: the 1-bit
// row, then the target's bytes. The bytes that hold pixels beside the
// picture are merged one at a time, the others filled; a row that the target
// takes as drawn is drawn straight into its rows.
void PaintSubBytePixels(const QREncodeParams &params, const SymbolWorkspace &ws, const ImageRecord &picture,
                        const TargetRows &under, const PaletteChoice &choice, uint8_t *scratch, CpuPath path) {
    const SubByteRow converter(under.bitCount, under.x, picture.width, choice);
    uint8_t *const drawn = scratch;
    uint8_t *const converted = scratch + DrawnRowBytes(picture.width);
    const size_t skipFirst = converter.SharesFirst() ? 1 : 0;
    const size_t inner = converter.Bytes() - skipFirst - (converter.SharesLast() ? 1 : 0);
    const RowFiller filler(path, inner, false);
    const PictureRows rows(params, ws, RowForm{path, 0, converter.LeadPixels()});
    const bool asDrawn = converter.TakesRowAsDrawn();
    rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t first, uint32_t rowCount) {
        uint8_t *const out = under.first + first * under.stride;
        if (asDrawn) {
            rows.DrawRows(moduleRow, out + converter.FirstByte(), converter.Bytes(), under.stride, rowCount, drawn);
            return;
        }
        rows.Draw(moduleRow, drawn);
        const uint8_t *const bytes = converter.Convert(drawn, converted);
        if (converter.SharesFirst() || converter.SharesLast()) {
            for (uint32_t row = 0; row < rowCount; ++row) converter.MergeEdges(bytes, out + row * under.stride);
        }
        filler.Fill(bytes + skipFirst, out + converter.FirstByte() + skipFirst, under.stride, rowCount);
    });
}

}  // namespace

bool PictureFits(const TargetPlacement &place, uint32_t pictureWidth, uint32_t pictureHeight) {
    return place.x >= 0 && place.y >= 0 && pictureWidth != 0 && pictureHeight != 0 &&
           static_cast<uint64_t>(place.x) + pictureWidth <= place.target->width &&
           static_cast<uint64_t>(place.y) + pictureHeight <= place.target->height;
}

// A 1-bit row of Draw, then for 4 bits the target's bytes of a row, 4 *
// ((bytes + 3) / 4) of SubByteRow::Convert with bytes at most (4 + 4 *
// width + 7) / 8 (the picture's first pixel in a low nibble): at 20 pixels
// a module and 10-pixel margins, version 40 (3560 pixels), 452 and 1784
// bytes.
size_t PaintScratchBytes(uint16_t bitCount, uint32_t pictureWidth) {
    if (bitCount != 1 && bitCount != 4) return 0;
    const size_t drawn = DrawnRowBytes(pictureWidth);
    if (bitCount == 1) return drawn;
    const uint64_t bytes = (4 + uint64_t{4} * pictureWidth + 7) / 8;
    return drawn + static_cast<size_t>(4 * ((bytes + 3) / 4));
}

// As RenderSymbol: the picture created, then its rows drawn, here into the
// target's rows under it, by the target's depth; nothing is written into the
// picture's storage.
ResultCode PaintIntoTarget(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &picture,
                           const TargetPlacement &place, uint8_t *scratch, CpuPath path) {
    const ResultCode r = CreatePictureStorage(params, picture);
    if (r != kResultOk) return r;
    const ImageRecord &target = *place.target;
    if (!IsDrawnDepth(target.bitCount)) return kResultOk;

    const PaletteChoice choice = HasPalette(target) ? ScanPalette(target) : PaletteChoice{};
    const TargetRows under = RowsUnderPicture(place, picture);
    if (target.bitCount == 8 || target.bitCount == 24) {
        PaintBytePixels(params, ws, picture, under, choice, path);
    } else {
        PaintSubBytePixels(params, ws, picture, under, choice, scratch, path);
    }
    return kResultOk;
}

}  // namespace vqqr
