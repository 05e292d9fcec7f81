// Image output: the image library's functions, the rasteriser that draws a
// finished symbol (its rows of modules as bit lines) as a new 1-bit image,
// and the painter that draws it into a caller's image of 1, 4, 8 or 24 bits
// per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VqImageRW.h"
#include "core/cpu.h"
#include "core/workspace.h"

namespace vqqr {

// Bytes per stored row of a bitmap: ((bitCount * width + 31) / 32) * 4.
inline constexpr uint64_t RowBytes(uint64_t bitCount, uint64_t width) {
    return (bitCount * width + 31) / 32 * 4;
}

// Depths of 8 bits or less index a palette of 2^bitCount entries of 4 bytes.
inline bool HasPalette(const ImageRecord &image) { return image.bitCount <= 8; }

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

// The last stage of VqQREncode: the picture of the symbol in ws, whose rows
// BuildModulePlanes left in ws.darkCells, as a new 1-bit image in `image`,
// which holds no storage, on the path, one that CpuCanRun accepts. 1; 0 when
// ImageCreate fails (width, height and bitCount stay set); 512 for an empty
// picture.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image, CpuPath path);

// Where VqQREncodeToImage paints: the top-left pixel of the picture at
// (x, y) of the target.
struct TargetPlacement {
    ImageRecord *target;
    int32_t x;
    int32_t y;
};
// True when a pictureWidth x pictureHeight picture, neither 0, lies inside
// the target at the placement; one ending exactly at its right or bottom edge
// does.
bool PictureFits(const TargetPlacement &place, uint32_t pictureWidth, uint32_t pictureHeight);

// Rows are written one after another by the widest vectors of the path
// that fit in a row. From kStreamingBytes of painted area on (the picture's
// width times its height times the bytes of a pixel, in an 8- or 24-bit
// target), every row is copied with stores that bypass the caches: a target
// larger than a large last-level cache (24 MiB) cannot be in it when it is
// painted, and such stores need not read the lines they fill; a target the
// cache can hold pays about twice as much for them.
inline constexpr size_t kStreamingBytes = size_t{24} << 20;

// Bytes of scratch PaintIntoTarget needs for a picture pictureWidth pixels
// wide in a target of bitCount bits per pixel: 0 but for 1 and 4 bits.
size_t PaintScratchBytes(uint16_t bitCount, uint32_t pictureWidth);

// The last stage of VqQREncodeToImage, in place of RenderSymbol: the picture
// is created in `picture` as RenderSymbol creates it, and its rows are
// painted into the placement's target straight from the symbol's rows, in
// `scratch`, PaintScratchBytes(target's bitCount, picture's width) bytes,
// where they are not drawn into the target itself. Nothing is written into
// the picture's storage, so that a picture in a mapping of its own is
// unmapped without touching a page (imagerw/VqImageRW.cpp). The path is one
// that CpuCanRun accepts. Results as RenderSymbol's.
ResultCode PaintIntoTarget(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &picture,
                           const TargetPlacement &place, uint8_t *scratch, CpuPath path);

}  // namespace vqqr
