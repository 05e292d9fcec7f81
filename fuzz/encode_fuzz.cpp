// libFuzzer target over VqQREncode.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RunEncodeCase(data, size);
    return 0;
}
