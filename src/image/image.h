// Image output: the image library's functions and the rasteriser that draws
// a finished module matrix as a new 1-bit image.
#pragma once

#include <cstdint>

#include "VqImageRW.h"
#include "core/workspace.h"

namespace vqqr {

inline constexpr uint32_t kSymbolPaletteBytes = 8;  // two entries: black, white

// Bytes per stored row of a bitmap: ((bitCount * width + 31) / 32) * 4.
inline constexpr uint64_t RowBytes(uint64_t bitCount, uint64_t width) {
    return (bitCount * width + 31) / 32 * 4;
}

struct PictureSize {
    uint32_t width;
    uint32_t height;
};
// The picture of the resolved params.version: the symbol's modules plus the
// margins, in pixels.
inline PictureSize SymbolPictureSize(const QREncodeParams &params) {
    const uint32_t side = static_cast<uint32_t>(SymbolSide(params.version)) * params.moduleSize;
    return {params.marginLeft + side + params.marginRight, params.marginTop + side + params.marginBottom};
}

// Draws the matrix of the resolved params.version into image, which holds no
// storage, with params' module size and margins. 1; 0 when ImageCreate fails
// (width, height and bitCount stay set); 512 for an empty picture.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image);

}  // namespace vqqr
