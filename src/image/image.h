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

inline constexpr uint32_t kSymbolPaletteBytes = 8;  // two entries: black, white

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

// Sets the size and bitCount of the picture of the resolved params.version in
// image, which holds no storage, obtains its storage from ImageCreate and
// writes its palette; the pixels are left as ImageCreate gives them. 1; 0
// when ImageCreate fails (width, height and bitCount stay set); 512 for an
// empty picture.
ResultCode CreateSymbolPicture(const QREncodeParams &params, ImageRecord &image);

// How the rows of a PictureRows are drawn: bytesPerPixel 0 for 1-bit rows
// (Draw), each after leadPixels light pixels; else 1 or 3, for rows of
// bytes (DrawBytes); on path, one that CpuCanRun accepts.
struct RowForm {
    CpuPath path;
    uint32_t bytesPerPixel;
    uint32_t leadPixels;
};

// A row of bytes (of 8- or 24-bit pixels) in which module m of a line covers
// `run` bytes (1..64) from lead + m * run on, drawn 64 bytes at a time by a
// permute of the row's module bytes: a light byte, then a byte a module,
// light past the symbol's side. For each word of 64 bytes from firstWord to
// lastWord, which hold the modules' bytes: the module byte at which the
// permute's window of 64 begins (0, the light byte, for a word that begins
// before module 0), and which permute: for each byte, the byte of the window
// it shows.
struct ModuleRunPlan {
    static constexpr uint32_t kMaxWords = kMatrixSide + 2;  // kMatrixSide words at any offset
    static constexpr uint32_t kMaxPermutes = 65;             // the first word's, and one a byte of a module
    static constexpr int kByteVectors = 4;                   // of 64 bytes: 1 + kMatrixSide and the light rest
    uint32_t run = 0;  // 0: rows are drawn without the plan
    uint32_t firstWord = 0, lastWord = 0;
    uint64_t pastSide[kByteVectors];  // the row's module bytes past the symbol's side, as bits
    uint8_t windowStart[kMaxWords];
    int16_t permute[kMaxWords];
    alignas(64) uint8_t indices[kMaxPermutes][64];
};

// The bytes of a chunk at moduleSize pixels a module.
inline constexpr uint32_t PixelChunkBytes(uint32_t moduleSize) {
    return moduleSize >= 5 ? 64 : moduleSize >= 3 ? 32 : 16;
}
// The module bits a byte can show: its first pixel's, then those of 7 more
// pixels.
inline constexpr uint32_t PixelByteSpan(uint32_t moduleSize) { return (7 + moduleSize - 1) / moduleSize + 1; }
// The chunks that hold a version 40 row of modules at any offset, at the
// module size that takes most.
inline constexpr uint32_t MostPixelChunks() {
    uint32_t most = 0;
    for (uint32_t ms = 2; ms <= 64; ++ms) {
        const uint32_t chunkPixels = 8 * PixelChunkBytes(ms);
        const uint32_t chunks = (kMatrixSide * ms + chunkPixels - 1) / chunkPixels + 1;
        most = chunks > most ? chunks : most;
    }
    return most;
}

// A 1-bit row after `lead` light pixels, module m covering moduleSize
// (2..64) pixels from lead + m * moduleSize on, drawn a chunk of chunkBytes
// (32 or 64) bytes at a time, except at the sizes drawn spread (below),
// for which chunkBytes only says that the plan is made. The row's module
// bits are a light one, then one a module, light past the symbol's side;
// the pixels of a byte show up to PixelByteSpan(moduleSize) consecutive
// ones of them, and a chunk's bytes lie in a window of 128 from windowStart
// on. For each byte of
// a chunk: the window bit of its first pixel (first), and how many of its
// pixels, from bit 7 down, show it (firstPixels, 1..8); each further module
// bit shows moduleSize pixels more. At 20 pixels a module after 10 light
// pixels, byte 1 (pixels 8..15) shows two light pixels, then module 0:
// first 0, firstPixels 2.
//
// Module sizes 2, 4 and 8, which divide a byte, are drawn 64 bytes at a time
// another way (spread): byte B shows the module bits from bit spreadFirst +
// 8 B / moduleSize on (below bit 0, light), its pixel k (from bit 7 down)
// the same bit of that field for every byte, so that every byte is the same
// map of its field. At 4 pixels a module after 10 light pixels: spreadFirst
// -2; byte 1 (pixels 8..15) shows bits 0 (the light bit), 1 (module 0) and
// 2, its pixels bits 0, 0, 1, 1, 1, 1, 2, 2 of the field.
struct PixelBytePlan {
    static constexpr uint32_t kWindowBits = 128;
    static constexpr uint32_t kExtWords = 5;  // words of module bits any window reads: 1 + kMatrixSide + 128 <= 320
    static constexpr uint32_t kMaxChunks = MostPixelChunks();
    uint32_t chunkBytes = 0;  // 0: rows are drawn without the plan
    uint32_t moduleSize = 0;
    uint32_t firstChunk = 0, lastChunk = 0;  // the chunks that hold the modules' pixels
    uint64_t pastSide[kExtWords];            // the row's module bits past the symbol's side
    uint8_t windowStart[kMaxChunks];
    alignas(64) uint8_t first[kMaxChunks][64];
    alignas(64) uint8_t firstPixels[kMaxChunks][64];
    bool spread = false;
    uint32_t spreadStep = 0;  // 64 / moduleSize: the module bits' bytes from a vector to the next
    int32_t spreadFirst = 0;
    uint32_t firstVector = 0, lastVector = 0;  // the 64-byte vectors that hold the modules' pixels
    // The same for VPERMB, VPMULTISHIFTQB and GF2P8AFFINEQB: each vector's
    // window of module bytes as the bytes of its eight words, the field's
    // first bit in each byte of a word, and the map of a field to pixels.
    alignas(64) uint8_t spreadIndex[64];
    uint64_t spreadControl = 0;
    uint64_t spreadMatrix = 0;
};

// The rows of the picture of a finished symbol: moduleSize equal rows for
// each module row, and margin rows.
class PictureRows {
public:
    static constexpr int32_t kMarginRow = -1;
    static constexpr int kWords = (kMatrixSide + 63) / 64;  // per bit line of modules
    static constexpr int kLineWords = kWords + 1;            // and a clear word after them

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

    // Where 1-bit rows are drawn by the permutes of chunks (module sizes
    // 2..64 on the avx512 path) and 64 < bytes <= 512: the first
    // `bytes` bytes of the row Draw gives, into `rows` stored rows from out
    // on, `stride` bytes apart, for moduleRow (not kMarginRow); true. Else
    // false, and nothing is written.
    bool DrawInto(int32_t moduleRow, uint8_t *out, size_t bytes, size_t stride, uint32_t rows) const;

    // One stored row showing moduleRow (or kMarginRow) into out as the
    // picture's width times the form's bytesPerPixel bytes, each byte of a
    // light pixel lightByte and of a dark one darkByte.
    void DrawBytes(int32_t moduleRow, uint8_t *out, uint8_t lightByte, uint8_t darkByte) const;

private:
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
    // Bit x of light_[y] (bit x % 64 of word x / 64) is set when cell (x, y)
    // is light, for x, y < side_; all other bits are clear.
    uint64_t light_[kMatrixSide][kLineWords];
    // The pixels of spreadModules_ modules, the first in bit 0 of the index,
    // as spreadModules_ * moduleSize bits from bit 63 down.
    uint64_t spread_[1u << kSpreadModules];
    RowForm form_;
    // On the avx512 path, rows of bytes whose modules take 64 bytes or fewer
    // are drawn by the permutes of runs_, and 1-bit rows of 2 to 64 pixels a
    // module by those of pixelBytes_; each is unused elsewhere.
    ModuleRunPlan runs_;
    PixelBytePlan pixelBytes_;
};

// CreateSymbolPicture, then every row drawn by PictureRows, each run of equal
// rows written by FillRows on the path, one that CpuCanRun accepts.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image, CpuPath path);

// Where VqQREncodeToImage paints: the top-left pixel of the picture at
// (x, y) of the target; and the processor path of the call, one that
// CpuCanRun accepts, which writes the rows.
struct TargetPlacement {
    ImageRecord *target;
    int32_t x;
    int32_t y;
    CpuPath path;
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

// The `bytes` bytes at from into `rows` rows from out on, `stride` bytes
// apart, by vectors on the path where a row holds one, else by memcpy; from
// lies in none of the rows.
void FillRows(CpuPath path, const uint8_t *from, size_t bytes, uint8_t *out, size_t stride, uint32_t rows);

// The last stage of VqQREncodeToImage, in place of RenderSymbol: the picture
// is created in `picture` as RenderSymbol creates it, and its rows are
// painted into the placement's target straight from the symbol's rows; at
// most the picture's first six stored rows are written, as scratch. Results
// as RenderSymbol's.
ResultCode PaintIntoTarget(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &picture,
                           const TargetPlacement &place);

}  // namespace vqqr
