// The two fuzz cases: each decodes an input of any length into a request (and
// for VqQREncodeToImage a target), makes the call and checks what
// VqQREncode.h promises for it. A broken promise prints what broke and
// aborts. Inputs decode the same on every platform, so the reports of the
// native and the Windows build can be compared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VqQREncode.h"

struct CaseReport {
    bool ran = false;  // false: the input asked for more storage than a run may use
    ResultCode result = kResultFailed;
    uint32_t width = 0;   // of the new picture, or of the target
    uint32_t height = 0;
    uint64_t digest = 0;  // FNV-1a of the picture's, or the target's, pixels and palette
};

CaseReport RunEncodeCase(const uint8_t *input, size_t size);
CaseReport RunToImageCase(const uint8_t *input, size_t size);
