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

// Block sizes from kSettledFrom up to kSettledSize are taken as kSettledSize
// where the C library is glibc. Its malloc gives a block of 128 KiB or more
// a mapping of its own until the first such block is freed, then serves
// blocks up to that one's size from the heap and trims the heap's free top
// only beyond twice that size. A call of the encoder takes its working
// storage (46 KB) and then the picture, and frees both: with a picture block
// of 64 to about 180 KB (version 10 at 20 pixels a module: 172 KB) the heap
// grew by the call's blocks and was trimmed back on every call, two brk
// calls and the faults of the pages taken again, about 6 us a call; with
// 256 KiB the free top stays below the trim threshold and a host's loop
// settles. Pages of the block that nothing writes are never touched.
#if defined(__GLIBC__)
constexpr uint64_t kSettledFrom = uint64_t{64} << 10;
constexpr uint64_t kSettledSize = uint64_t{256} << 10;
#else
constexpr uint64_t kSettledFrom = 0;
constexpr uint64_t kSettledSize = 0;
#endif

int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes) {
    if (record == nullptr) return 0;
    record->bits = nullptr;
    record->palette = nullptr;
    // One byte of each at least, so that a request for 0 bytes still yields
    // storage of its own.
    const uint64_t paletteAt = (uint64_t{pixelBytes ? pixelBytes : 1} + kPaletteAlign - 1) / kPaletteAlign * kPaletteAlign;
    uint64_t total = paletteAt + (paletteBytes ? paletteBytes : 1);
    if (total >= kSettledFrom && total < kSettledSize) total = kSettledSize;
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
