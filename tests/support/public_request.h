// A request as a host builds it through the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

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

// The request of a test case: DefaultRequest over the case's `data`, with
// each option that the case has a member of the same name for: version,
// maskPattern, ecLevel, moduleSize, appendCount, appendIndex; `margin` for
// all four sides, then marginLeft, marginRight, marginTop, marginBottom
// where the case holds 0 or more (a case may hold -1 for "as margin").
template <typename Case>
QREncodeParams RequestOf(const Case &c) {
    QREncodeParams p = DefaultRequest(c.data);
    if constexpr (requires { c.version; }) p.version = c.version;
    if constexpr (requires { c.maskPattern; }) p.maskPattern = c.maskPattern;
    if constexpr (requires { c.ecLevel; }) p.ecLevel = c.ecLevel;
    if constexpr (requires { c.moduleSize; }) p.moduleSize = c.moduleSize;
    if constexpr (requires { c.appendCount; }) p.appendCount = c.appendCount;
    if constexpr (requires { c.appendIndex; }) p.appendIndex = c.appendIndex;
    if constexpr (requires { c.margin; }) p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = c.margin;
    const auto side = [](uint16_t &margin, auto value) {
        if (static_cast<int32_t>(value) >= 0) margin = static_cast<uint16_t>(value);
    };
    if constexpr (requires { c.marginLeft; }) side(p.marginLeft, c.marginLeft);
    if constexpr (requires { c.marginRight; }) side(p.marginRight, c.marginRight);
    if constexpr (requires { c.marginTop; }) side(p.marginTop, c.marginTop);
    if constexpr (requires { c.marginBottom; }) side(p.marginBottom, c.marginBottom);
    return p;
}
