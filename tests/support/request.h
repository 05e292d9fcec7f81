// Builds requests and reads back the segments of a field list.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VqQREncode.h"
#include "api/api.h"
#include "core/workspace.h"
#include "encode/encode.h"
#include "matrix/matrix.h"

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
inline std::unique_ptr<vqqr::MatrixWorkspace> MakeWorkspace() {
    return std::make_unique<vqqr::MatrixWorkspace>();
}

// The workspace as mask selection receives it: the request's data and error
// correction codewords placed between the function patterns, the version
// written into the request. Null when the data does not fit.
inline std::unique_ptr<vqqr::MatrixWorkspace> PlacedSymbol(QREncodeParams &p) {
    auto ws = MakeWorkspace();
    if (vqqr::BuildDataCodewords(p, *ws, vqqr::SelectCpuPath()) != kResultOk) return nullptr;
    const int s = vqqr::SymbolSide(p.version);
    std::vector<uint8_t> bits(static_cast<size_t>(s * s), 0);
    const uint32_t length = vqqr::FillBitSequence(p, *ws, bits.data());
    std::fill(std::begin(ws->matrix), std::end(ws->matrix), vqqr::kModuleLight);
    vqqr::DrawFunctionPatterns(p, *ws, vqqr::kFunctionDark, vqqr::kFunctionLight);
    vqqr::PlaceCodewordBits(p, *ws, vqqr::kModuleDark, vqqr::kModuleLight, bits.data(), length);
    return ws;
}

struct Field {
    int32_t value;
    int bits;
    bool operator==(const Field &) const = default;
};

inline std::vector<Field> Fields(const vqqr::MatrixWorkspace &ws) {
    std::vector<Field> out;
    for (int32_t i = 0; i < ws.fieldCount; ++i) out.push_back({ws.fieldValue[i], ws.fieldBits[i]});
    return out;
}

// One segment of the segment list: its mode letter ('N', 'A', 'B', or '?' for
// another indicator) and the character count written in its count field.
struct SegmentHeader {
    char mode;
    int32_t count;
};

inline std::vector<SegmentHeader> SegmentHeaders(const vqqr::MatrixWorkspace &ws) {
    std::vector<SegmentHeader> out;
    for (int32_t s = 0; s < ws.segmentCount; ++s) {
        const int32_t i = ws.countFieldIndex[s];
        const int32_t indicator = ws.fieldValue[i - 1];
        const char mode = indicator == vqqr::kIndicatorNumeric        ? 'N'
                          : indicator == vqqr::kIndicatorAlphanumeric ? 'A'
                          : indicator == vqqr::kIndicatorByte         ? 'B'
                                                                      : '?';
        out.push_back({mode, ws.fieldValue[i]});
    }
    return out;
}
