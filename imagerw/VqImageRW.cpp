// The image library: owns the pixel and palette storage of image records.
#include "VqImageRW.h"

#include <cstdlib>

extern "C" {

int32_t VQ_CALL ImageInit(ImageRecord *record) {
    if (record == nullptr) return 0;
    *record = ImageRecord{};
    return 1;
}

int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes) {
    if (record == nullptr) return 0;
    // One byte at least, so that a request for 0 bytes still yields storage.
    uint8_t *bits = static_cast<uint8_t *>(std::malloc(pixelBytes ? pixelBytes : 1));
    uint8_t *palette = static_cast<uint8_t *>(std::malloc(paletteBytes ? paletteBytes : 1));
    if (bits == nullptr || palette == nullptr) {
        std::free(bits);
        std::free(palette);
        record->bits = nullptr;
        record->palette = nullptr;
        return 0;
    }
    record->bits = bits;
    record->palette = palette;
    return 1;
}

int32_t VQ_CALL ImageFree(ImageRecord *record) {
    if (record == nullptr) return 0;
    std::free(record->bits);
    std::free(record->palette);
    record->bits = nullptr;
    record->palette = nullptr;
    return 1;
}

}  // extern "C"
