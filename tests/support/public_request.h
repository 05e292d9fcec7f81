// A request as a host builds it through the public interface.
#pragma once

#include <cstdint>
#include <string>

#include "VqQREncode.h"

// The defaults of VqQREncodeInit over the bytes of text, which must outlive
// the request.
inline QREncodeParams DefaultRequest(const std::string &text) {
    QREncodeParams p;
    VqQREncodeInit(&p);
    p.data = reinterpret_cast<const uint8_t *>(text.data());
    p.dataLength = static_cast<int32_t>(text.size());
    return p;
}
