// libFuzzer target over VqQREncodeToImage.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RunToImageCase(data, size);
    return 0;
}
