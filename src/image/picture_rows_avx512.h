// The avx512 path's bodies of PictureRows (picture_rows_avx512.cpp) and the
// plans they draw by, which PictureRows makes once for all its rows on that
// path. Each body draws from a row's light line: the kLineWords words of
// core/workspace.h, bit x set where module x is light and none past the
// symbol's side, then a clear word. Their plain twins are PictureRows::Draw,
// DrawRows and DrawBytes (picture_rows.cpp), which choose them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/workspace.h"

namespace vqqr {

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
    static constexpr uint32_t kMaxRun = 64;
    uint32_t run = 0;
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
    static constexpr uint32_t kMinModuleSize = 2, kMaxModuleSize = 64;
    static constexpr uint32_t kWindowBits = 128;
    static constexpr uint32_t kExtWords = 5;  // words of module bits any window reads: 1 + kMatrixSide + 128 <= 320
    static constexpr uint32_t kMaxChunks = MostPixelChunks();
    uint32_t chunkBytes = 0;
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

// The plan of rows of bytes after `lead` bytes, each module `run` bytes
// (1..ModuleRunPlan::kMaxRun), of a symbol of `side` modules.
void PlanModuleRuns(uint32_t side, uint32_t lead, uint32_t run, ModuleRunPlan &plan);
// The plan of 1-bit rows after `lead` light pixels, each module moduleSize
// pixels (PixelBytePlan::kMinModuleSize..kMaxModuleSize).
void PlanPixelBytes(uint32_t side, uint64_t lead, uint32_t moduleSize, PixelBytePlan &plan);

// A 1-bit row of `bytes` bytes (a multiple of 4) at out, a vector or a chunk
// at a time, as PictureRows::Draw gives it.
void DrawPixelBytesOnAvx512(const PixelBytePlan &plan, const uint64_t *line, uint8_t *out, size_t bytes);

// The rows that DrawHeldPixelRowsOnAvx512 draws: more than one vector, no
// more than it holds in registers.
inline constexpr size_t kHeldPixelVectors = 8;
inline constexpr bool HeldPixelRowsFit(size_t bytes) { return bytes > 64 && bytes <= 64 * kHeldPixelVectors; }
// The first `bytes` bytes (HeldPixelRowsFit) of the row that
// DrawPixelBytesOnAvx512 gives, held in registers and stored into `rows`
// rows from out on, `stride` bytes apart.
void DrawHeldPixelRowsOnAvx512(const PixelBytePlan &plan, const uint64_t *line, uint8_t *out, size_t bytes,
                               size_t stride, uint32_t rows);

// A row of `bytes` bytes at out: lightByte where a unit is light, else
// darkByte, as PictureRows::DrawBytes gives it.
void DrawRunBytesOnAvx512(const ModuleRunPlan &plan, const uint64_t *line, uint8_t *out, size_t bytes,
                          uint8_t lightByte, uint8_t darkByte);

// The avx512 path's rows of a picture: their plan and the bodies that draw
// by it, each body null where the rows are not drawn by it.
struct Avx512Rows {
    ModuleRunPlan runs;
    PixelBytePlan pixelBytes;
    void (*drawPixelBytes)(const PixelBytePlan &, const uint64_t *, uint8_t *, size_t) = nullptr;
    void (*drawHeldPixelRows)(const PixelBytePlan &, const uint64_t *, uint8_t *, size_t, size_t, uint32_t) = nullptr;
    void (*drawRunBytes)(const ModuleRunPlan &, const uint64_t *, uint8_t *, size_t, uint8_t, uint8_t) = nullptr;
};

// Plans in `rows` the rows of a symbol of `side` modules of moduleSize
// pixels after marginLeft light pixels, each pixel bytesPerPixel bytes (0:
// 1-bit rows, after leadPixels more light pixels), where the avx512 bodies
// draw them: rows of bytes whose modules take at most ModuleRunPlan::kMaxRun
// bytes, and 1-bit rows of 2 to 64 pixels a module (at one pixel a module
// the plain Draw takes a word of pixels from a shift, faster than the
// permutes). Returns whether it planned; otherwise rows has no bodies.
bool PlanRowsOnAvx512(uint32_t side, uint32_t moduleSize, uint32_t marginLeft, uint32_t bytesPerPixel,
                      uint32_t leadPixels, Avx512Rows &rows);

}  // namespace vqqr
