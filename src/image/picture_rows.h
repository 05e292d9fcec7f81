// The picture of a finished symbol, as the rasteriser (render.cpp) and the
// painter (paint.cpp) both draw it: its creation, and its rows drawn from
// the symbol's bit lines. The plain bodies and the choice among the paths
// are in picture_rows.cpp; the avx512 path's bodies and their plans in
// picture_rows_avx512.h and .cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu.h"
#include "core/workspace.h"
#include "image/image.h"
#include "image/picture_rows_avx512.h"

namespace vqqr {

inline constexpr uint32_t kSymbolPaletteBytes = 8;  // two entries: black, white

// Sets the size and bitCount of the picture of the resolved params.version in
// image, which holds no storage, and obtains its storage from ImageCreate;
// pixels and palette are left as ImageCreate gives them. 1; 0 when
// ImageCreate fails (width, height and bitCount stay set); 512 for an empty
// picture.
ResultCode CreatePictureStorage(const QREncodeParams &params, ImageRecord &image);
// CreatePictureStorage, then the palette written.
ResultCode CreateSymbolPicture(const QREncodeParams &params, ImageRecord &image);

// How the rows of a PictureRows are drawn: bytesPerPixel 0 for 1-bit rows
// (Draw, DrawRows), each after leadPixels light pixels; else 1 or 3, for
// rows of bytes (DrawBytes); on path, one that CpuCanRun accepts.
struct RowForm {
    CpuPath path;
    uint32_t bytesPerPixel;
    uint32_t leadPixels;
};

// The rows of the picture of a finished symbol: moduleSize equal rows for
// each module row, and margin rows.
class PictureRows {
public:
    static constexpr int32_t kMarginRow = -1;

    // params is the resolved request of the symbol in ws, whose rows
    // BuildModulePlanes left in ws.darkCells; what is needed of both is
    // copied. The rows are drawn as `form` says.
    PictureRows(const QREncodeParams &params, const SymbolWorkspace &ws, const RowForm &form);

    // Calls group(moduleRow, firstRow, rowCount) for each run of equal stored
    // rows, bottom-up (stored row 0 is the bottom row of the picture): the
    // bottom margin, module rows side - 1 down to 0, then the top margin, as
    // kMarginRow; a margin of no rows is skipped.
    template <typename Group>
    void ForEachRowGroup(Group group) const {
        if (symbolBottom_ > 0) group(kMarginRow, 0u, symbolBottom_);
        for (uint32_t y = side_; y-- > 0;) group(static_cast<int32_t>(y), symbolTop_ - (y + 1) * moduleSize_, moduleSize_);
        if (height_ > symbolTop_) group(kMarginRow, symbolTop_, height_ - symbolTop_);
    }

    // One 1-bit stored row showing moduleRow (or kMarginRow) into out, after
    // the form's leadPixels light pixels: (leadPixels + width + 31) / 32 * 4
    // bytes, the picture's row size when leadPixels is 0, the bits past the
    // last pixel set.
    void Draw(int32_t moduleRow, uint8_t *out) const;

    // The first `bytes` bytes of the row Draw gives for moduleRow (or
    // kMarginRow) into `rows` stored rows from out on, `stride` bytes apart.
    // scratch holds a row of Draw and lies in none of the rows, or is null
    // where `bytes` is Draw's whole row: the row is then drawn into the
    // first of them.
    void DrawRows(int32_t moduleRow, uint8_t *out, size_t bytes, size_t stride, uint32_t rows,
                  uint8_t *scratch) const;

    // One stored row showing moduleRow (or kMarginRow) into out as the
    // picture's width times the form's bytesPerPixel bytes, each byte of a
    // light pixel lightByte and of a dark one darkByte.
    void DrawBytes(int32_t moduleRow, uint8_t *out, uint8_t lightByte, uint8_t darkByte) const;

private:
    size_t DrawnBytes() const;  // of a row of Draw

    uint32_t side_, moduleSize_, marginLeft_;
    uint32_t width_, height_;
    uint32_t symbolBottom_, symbolTop_;  // stored rows [symbolBottom_, symbolTop_) show the modules
    // Module sizes 2..64 draw the pixels of spreadModules_ modules, up to 8
    // and up to 64 pixels, by one look-up in spread_: 8 modules of 2..8
    // pixels, 3 of 20 (60 pixels); 0 for the other sizes.
    static constexpr uint32_t kSpreadPixels = 64;
    static constexpr uint32_t kSpreadModules = 8;
    static constexpr uint32_t SpreadModules(uint32_t moduleSize) {
        if (moduleSize < 2 || moduleSize > kSpreadPixels) return 0;
        return kSpreadPixels / moduleSize < kSpreadModules ? kSpreadPixels / moduleSize : kSpreadModules;
    }
    uint32_t spreadModules_;
    // The look-ups of spread_ that make a word of 64 pixels, where they do
    // (module sizes that divide 64: 2 for 4 pixels); else 0.
    static constexpr uint32_t WordLookups(uint32_t moduleSize) {
        const uint32_t groupPixels = SpreadModules(moduleSize) * moduleSize;
        return groupPixels != 0 && kSpreadPixels % groupPixels == 0 ? kSpreadPixels / groupPixels : 0;
    }
    uint32_t wordLookups_;
    // The light line of each module row (picture_rows_avx512.h): bit x of
    // light_[y] is set when cell (x, y) is light, for x, y < side_; all other
    // bits are clear.
    uint64_t light_[kMatrixSide][kLineWords + 1];
    // The pixels of spreadModules_ modules, the first in bit 0 of the index,
    // as spreadModules_ * moduleSize bits from bit 63 down.
    uint64_t spread_[1u << kSpreadModules];
    RowForm form_;
    // On the avx512 path, the plan of the form's rows and its bodies, where
    // they draw the form (PlanRowsOnAvx512); unused elsewhere.
    Avx512Rows avx512_;
};

}  // namespace vqqr
