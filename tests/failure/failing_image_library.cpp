/*
 * Serves the image calls from malloc and counts the blocks handed out and not yet taken back.
 * ImageCreate ends with both blocks or with neither, and ImageFree can be repeated on a record,
 * because releasing a block also clears its pointer.
 */
#include "failing_image_library.h"

#include <cstdlib>

#include "VqImageRW.h"

namespace {
thread_local ImageLibraryDouble library;

uint8_t *Block(uint32_t bytes, bool fail) {
    if (fail) return nullptr;
    ++library.liveBlocks;
    // malloc(0) may return null, which ImageCreate would take for a refusal, so at least one byte
    // is asked for.
    return static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
}

void Release(uint8_t *&block) {
    if (block == nullptr) return;
    --library.liveBlocks;
    std::free(block);
    block = nullptr;
}
}  // namespace

ImageLibraryDouble &ImageLibrary() { return library; }

extern "C" {

int32_t VQ_CALL ImageInit(ImageRecord *record) {
    if (record == nullptr) return 0;
    *record = ImageRecord{};
    return 1;
}

int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes) {
    if (record == nullptr) return 0;
    ++library.createCalls;
    record->bits = Block(pixelBytes, library.failPixels);
    record->palette = Block(paletteBytes, library.failPalette);
    if (record->bits == nullptr || record->palette == nullptr) {
        Release(record->bits);
        Release(record->palette);
        return 0;
    }
    return 1;
}

int32_t VQ_CALL ImageFree(ImageRecord *record) {
    if (record == nullptr) return 0;
    Release(record->bits);
    Release(record->palette);
    return 1;
}

}  // extern "C"
