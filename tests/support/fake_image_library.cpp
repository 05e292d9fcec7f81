/*
 * Serves pixel and palette blocks from malloc and keeps its counters and failure switches per
 * thread, so tests on different threads don't disturb each other. A block must be released on the
 * thread that obtained it, or liveBlocks won't balance.
 */
#include "support/fake_image_library.h"

#include <cstdlib>

#include "VqImageRW.h"

namespace {
thread_local FakeImageLibrary fake;

uint8_t *Block(uint32_t bytes, bool fail) {
    if (fail) return nullptr;
    ++fake.liveBlocks;
    // malloc(0) may return null, which ImageCreate would take for a refusal.
    return static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
}

// Nulling the caller's pointer makes a repeated release harmless to the count.
void Release(uint8_t *&block) {
    if (block == nullptr) return;
    --fake.liveBlocks;
    std::free(block);
    block = nullptr;
}
}  // namespace

FakeImageLibrary &Fake() { return fake; }
void ResetFake() { fake = FakeImageLibrary{}; }

extern "C" {

int32_t VQ_CALL ImageInit(ImageRecord *record) {
    if (record == nullptr) return 0;
    ++fake.initCalls;
    *record = ImageRecord{};
    return 1;
}

int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes) {
    if (record == nullptr) return 0;
    ++fake.createCalls;
    fake.lastPixelBytes = pixelBytes;
    fake.lastPaletteBytes = paletteBytes;
    record->bits = Block(pixelBytes, fake.failPixels);
    record->palette = Block(paletteBytes, fake.failPalette);
    // With failPalette alone, the pixel block already obtained goes back here and liveBlocks
    // returns to its earlier value.
    if (record->bits == nullptr || record->palette == nullptr) {
        Release(record->bits);
        Release(record->palette);
        return 0;
    }
    return 1;
}

int32_t VQ_CALL ImageFree(ImageRecord *record) {
    if (record == nullptr) return 0;
    ++fake.freeCalls;
    Release(record->bits);
    Release(record->palette);
    return 1;
}

}  // extern "C"
