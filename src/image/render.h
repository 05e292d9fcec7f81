// The rasteriser's narrow pictures: one pixel a module, up to kNarrowWidth
// pixels wide, drawn a row at a time straight from the symbol's rows. The
// plain body and the choice of the path are in render.cpp, the avx512 body
// in render_avx512.cpp.
#pragma once

#include <cstdint>

#include "VqImageRW.h"
#include "core/workspace.h"

namespace vqqr {

inline constexpr uint32_t kNarrowWords = 4;
inline constexpr uint32_t kNarrowWidth = 64 * kNarrowWords;

// The picture of the resolved request, created by CreateSymbolPicture, of
// moduleSize 1 and no more than kNarrowWidth pixels wide, drawn from the
// symbol's rows in ws.darkCells.
void DrawNarrowPictureOnAvx512(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image);

}  // namespace vqqr
