#include "support/fake_image_library.h"

#include <cstdlib>

#include "VqImageRW.h"

namespace {
thread_local FakeImageLibrary fake;
}

FakeImageLibrary &Fake() { return fake; }
void ResetFake() { fake = FakeImageLibrary{}; }

extern "C" {

int32_t VQ_CALL ImageInit(ImageRecord *record) {
    ++fake.initCalls;
    *record = ImageRecord{};
    return 1;
}

int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes) {
    ++fake.createCalls;
    fake.lastPixelBytes = pixelBytes;
    fake.lastPaletteBytes = paletteBytes;
    record->bits = nullptr;
    record->palette = nullptr;
    if (fake.failCreate) return 0;
    record->bits = static_cast<uint8_t *>(std::malloc(pixelBytes));
    record->palette = static_cast<uint8_t *>(std::malloc(paletteBytes));
    fake.liveBlocks += 2;
    return 1;
}

int32_t VQ_CALL ImageFree(ImageRecord *record) {
    ++fake.freeCalls;
    if (record->bits != nullptr) --fake.liveBlocks;
    if (record->palette != nullptr) --fake.liveBlocks;
    std::free(record->bits);
    std::free(record->palette);
    record->bits = nullptr;
    record->palette = nullptr;
    return 1;
}

}  // extern "C"
