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

// Draws the matrix of the resolved params.version into image, which holds no
// storage, with params' module size and margins. 1; 0 when ImageCreate fails
// (width, height and bitCount stay set); 512 for an empty picture.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image);

}  // namespace vqqr
