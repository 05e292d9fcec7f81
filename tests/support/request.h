// Builds requests and reads back the segments of a field list.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VqQREncode.h"
#include "api/api.h"
#include "core/workspace.h"

// A clamped private request over bytes, as the driver hands it to the stages.
// The bytes must outlive the request.
inline QREncodeParams MakeRequest(const char *data, size_t length, uint16_t version, uint16_t ecLevel) {
    QREncodeParams p;
    vqqr::InitRequest(p);
    p.data = reinterpret_cast<const uint8_t *>(data);
    p.dataLength = static_cast<int32_t>(length);
    p.version = version;
    p.ecLevel = ecLevel;
    vqqr::ClampRequest(p);
    return p;
}

inline QREncodeParams MakeRequest(const std::string &text, uint16_t version = kVersionAuto,
                                  uint16_t ecLevel = kEcLevelM) {
    return MakeRequest(text.data(), text.size(), version, ecLevel);
}

inline QREncodeParams MakeRequest(const char *text, uint16_t version = kVersionAuto,
                                  uint16_t ecLevel = kEcLevelM) {
    return MakeRequest(text, std::strlen(text), version, ecLevel);
}

// A temporary would leave the request pointing at freed bytes.
QREncodeParams MakeRequest(std::string &&, uint16_t = kVersionAuto, uint16_t = kEcLevelM) = delete;

// A zeroed workspace, too large for the stack of a test.
inline std::unique_ptr<vqqr::SymbolWorkspace> MakeWorkspace() {
    return std::make_unique<vqqr::SymbolWorkspace>();
}

struct Field {
    int32_t value;
    int bits;
    bool operator==(const Field &) const = default;
};

inline std::vector<Field> Fields(const vqqr::SymbolWorkspace &ws) {
    std::vector<Field> out;
    for (int32_t i = 0; i < ws.fieldCount; ++i) out.push_back({ws.fieldValue[i], ws.fieldBits[i]});
    return out;
}
