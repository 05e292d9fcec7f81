#include "image/render.h"

#include <cstring>

#include "core/bits.h"
#include "image/image.h"
#include "image/picture_rows.h"

namespace vqqr {
namespace {

// The plain twin of DrawNarrowPictureOnAvx512: each stored row in a few
// words held light, the dark modules of its row cleared at their pixels,
// then stored.
void DrawNarrowPicture(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    const uint32_t side = static_cast<uint32_t>(SymbolSide(params.version));
    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    const uint32_t symbolBottom = params.marginBottom;
    const uint32_t words = (side + 63) / 64;
    for (uint32_t r = 0; r < image.height; ++r) {
        uint8_t *const out = image.bits + r * stride;
        if (r < symbolBottom || r >= symbolBottom + side) {
            std::memset(out, 0xFF, stride);
            continue;
        }
        const uint64_t *const dark = ws.darkCells.rows[side - 1 - (r - symbolBottom)];
        uint64_t row[kNarrowWords + 1] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
        for (uint32_t w = 0; w < words; ++w) {
            const uint64_t pixels = ReverseBits(dark[w]);  // module 64 w in bit 63
            const uint32_t at = params.marginLeft + 64 * w;
            row[at / 64] &= ~(pixels >> (at % 64));
            if (at % 64 != 0) row[at / 64 + 1] &= ~(pixels << (64 - at % 64));
        }
        // The row's bytes, a multiple of 4: whole words, then half of one.
        size_t at = 0;
        for (uint32_t w = 0; at + 8 <= stride; ++w, at += 8) {
            const uint64_t v = BigEndian(row[w]);
            std::memcpy(out + at, &v, sizeof v);
        }
        if (at < stride) {
            const uint64_t v = BigEndian(row[at / 8]);
            std::memcpy(out + at, &v, 4);
        }
    }
}

}  // namespace

// A narrow picture a row at a time; any other picture by PictureRows, each
// run of equal rows drawn once into its first stored row and copied to the
// others.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image, CpuPath path) {
    const ResultCode r = CreateSymbolPicture(params, image);
    if (r != kResultOk) return r;
    if (params.moduleSize == 1 && image.width <= kNarrowWidth) {
#if VQ_AVX512
        if (path == CpuPath::kAvx512) {
            DrawNarrowPictureOnAvx512(params, ws, image);
            return kResultOk;
        }
#endif
        DrawNarrowPicture(params, ws, image);
        return kResultOk;
    }

    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    const PictureRows rows(params, ws, RowForm{path, 0, 0});
    rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t firstRow, uint32_t rowCount) {
        rows.DrawRows(moduleRow, image.bits + firstRow * stride, stride, stride, rowCount, nullptr);
    });
    return kResultOk;
}

}  // namespace vqqr
