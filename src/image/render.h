// The rasteriser's narrow pictures: one pixel a module, up to kNarrowWidth
// pixels wide, drawn a row at a time straight from the symbol's rows. The
// plain and sse2 bodies and the choice of the path are in render.cpp, the
// avx2 body in render_avx2.cpp, the avx512 body in render_avx512.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VqImageRW.h"
#include "core/workspace.h"
#include "image/image.h"

namespace vqqr {

inline constexpr uint32_t kNarrowWords = 4;
inline constexpr uint32_t kNarrowWidth = 64 * kNarrowWords;

// The stored rows of a narrow picture for bodies whose stores reach up to
// `reach` bytes from a row's start (at most kMaxReach), past the row's end
// when the row is shorter: each row is drawn after the rows below it, whose
// stores it overwrites. Row(r) is the row in the picture while its reach
// stays inside the picture, else in `tail`, kTailBytes of the caller's,
// which Finish copies into the picture's last rows. The rows in the tail
// hold fewer than `reach` bytes (the first of them reaches past the
// picture), and their stores stay below 2 * kMaxReach: with reach 32 and
// rows of 4 bytes, the last 7 rows.
class NarrowRows {
public:
    static constexpr size_t kMaxReach = 64;
    static constexpr size_t kTailBytes = 2 * kMaxReach;

    NarrowRows(const ImageRecord &image, size_t reach, uint8_t *tail)
        : bits_(image.bits),
          tail_(tail),
          stride_(static_cast<size_t>(RowBytes(1, image.width))),
          height_(image.height),
          tailFrom_(TailFrom(stride_ * image.height, stride_, reach, image.height)) {}

    size_t Stride() const { return stride_; }
    uint32_t Height() const { return height_; }
    uint8_t *Row(uint32_t r) const { return r < tailFrom_ ? bits_ + r * stride_ : tail_ + (r - tailFrom_) * stride_; }
    void Finish() const { std::memcpy(bits_ + tailFrom_ * stride_, tail_, (height_ - tailFrom_) * stride_); }

private:
    // The first row r whose reach passes the picture's end: r * stride +
    // reach > bytes.
    static uint32_t TailFrom(size_t bytes, size_t stride, size_t reach, uint32_t height) {
        if (bytes < reach) return 0;
        const size_t first = (bytes - reach) / stride + 1;
        return first < height ? static_cast<uint32_t>(first) : height;
    }

    uint8_t *bits_;
    uint8_t *tail_;
    size_t stride_;
    uint32_t height_;
    uint32_t tailFrom_;
};

// The picture of the resolved request, created by CreateSymbolPicture, of
// moduleSize 1 and no more than kNarrowWidth pixels wide, drawn from the
// symbol's rows in ws.darkCells.
void DrawNarrowPictureOnAvx2(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image);
void DrawNarrowPictureOnAvx512(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image);

}  // namespace vqqr
