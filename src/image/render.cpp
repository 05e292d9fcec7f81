#include "image/image.h"

#include <cstring>

namespace vqqr {
namespace {

// Clears count bits of row from bit number `from` on, bit 7 of byte 0 being
// bit number 0 (the leftmost pixel).
void ClearBits(uint8_t *row, uint32_t from, uint32_t count) {
    uint32_t end = from + count;
    while (from < end && from % 8 != 0) {
        row[from / 8] &= static_cast<uint8_t>(~(0x80u >> (from % 8)));
        ++from;
    }
    const uint32_t wholeBytes = (end - from) / 8;
    std::memset(row + from / 8, 0, wholeBytes);
    from += wholeBytes * 8;
    while (from < end) {
        row[from / 8] &= static_cast<uint8_t>(~(0x80u >> (from % 8)));
        ++from;
    }
}

}  // namespace

// Each module row is drawn once into the first picture row it covers and
// copied to the other moduleSize - 1; within a row, each stretch of dark
// modules is cleared at once.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    const uint32_t s = static_cast<uint32_t>(SymbolSide(params.version));
    const uint32_t moduleSize = params.moduleSize;
    const PictureSize size = SymbolPictureSize(params);
    image.width = size.width;
    image.height = size.height;
    if (image.width == 0 || image.height == 0) return kResultNoMemory;

    const uint32_t stride = static_cast<uint32_t>(RowBytes(1, image.width));
    image.bitCount = 1;
    if (ImageCreate(&image, stride * image.height, kSymbolPaletteBytes) != 1) return kResultFailed;

    std::memset(image.bits, 0xFF, static_cast<size_t>(stride) * image.height);
    const uint8_t palette[kSymbolPaletteBytes] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(image.palette, palette, sizeof palette);

    for (uint32_t y = 0; y < s; ++y) {
        const uint32_t top = params.marginTop + y * moduleSize;
        uint8_t *first = image.bits + static_cast<size_t>(image.height - 1 - top) * stride;
        for (uint32_t x = 0; x < s;) {
            if (Cell(ws.matrix, static_cast<int>(x), static_cast<int>(y)) == kModuleLight) {
                ++x;
                continue;
            }
            uint32_t end = x + 1;
            while (end < s && Cell(ws.matrix, static_cast<int>(end), static_cast<int>(y)) != kModuleLight) {
                ++end;
            }
            ClearBits(first, params.marginLeft + x * moduleSize, (end - x) * moduleSize);
            x = end;
        }
        for (uint32_t p = 1; p < moduleSize; ++p) {
            std::memcpy(first - static_cast<size_t>(p) * stride, first, stride);
        }
    }
    return kResultOk;
}

}  // namespace vqqr
