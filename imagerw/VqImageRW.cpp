// The image library: owns the pixel and palette storage of image records.
#include "VqImageRW.h"

#include <cstdint>
#include <cstdlib>

extern "C" {

int32_t VQ_CALL ImageInit(ImageRecord *record) {
    if (record == nullptr) return 0;
    *record = ImageRecord{};
    return 1;
}

// The pixels and the palette share one block, the palette from the first
// multiple of kPaletteAlign past the pixels (8 pixel bytes: palette at byte
// 16), so that a picture takes one allocation; ImageFree releases the block
// through bits.
constexpr uint64_t kPaletteAlign = 16;

int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes) {
    if (record == nullptr) return 0;
    record->bits = nullptr;
    record->palette = nullptr;
    // One byte of each at least, so that a request for 0 bytes still yields
    // storage of its own.
    const uint64_t paletteAt = (uint64_t{pixelBytes ? pixelBytes : 1} + kPaletteAlign - 1) / kPaletteAlign * kPaletteAlign;
    const uint64_t total = paletteAt + (paletteBytes ? paletteBytes : 1);
    if (total > SIZE_MAX) return 0;
    uint8_t *block = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(total)));
    if (block == nullptr) return 0;
    record->bits = block;
    record->palette = block + paletteAt;
    return 1;
}

int32_t VQ_CALL ImageFree(ImageRecord *record) {
    if (record == nullptr) return 0;
    std::free(record->bits);
    record->bits = nullptr;
    record->palette = nullptr;
    return 1;
}

}  // extern "C"
