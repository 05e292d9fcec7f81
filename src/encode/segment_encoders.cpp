#include "encode/encode.h"

namespace vqqr {
namespace {

struct ModeInfo {
    int8_t mode;
    int32_t indicator;
    int countBits[3];  // versions 1..9, 10..26, 27..40
};

// ISO/IEC 18004 Table 2 (mode indicators) and Table 3 (character count bits).
constexpr ModeInfo kModes[] = {
    {kModeNumeric, kIndicatorNumeric, {10, 12, 14}},
    {kModeAlphanumeric, kIndicatorAlphanumeric, {9, 11, 13}},
    {kModeByte, kIndicatorByte, {8, 16, 16}},
};

const ModeInfo *FindMode(int8_t mode) {
    for (const ModeInfo &m : kModes) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}

// The widest width serves the automatic version 0 until the version is chosen.
int CountBits(const ModeInfo &m, int version) {
    if (version >= 1 && version <= 9) return m.countBits[0];
    if (version >= 10 && version <= 26) return m.countBits[1];
    return m.countBits[2];
}

// Appends a data field and checks the list against the capacity.
int32_t AppendDataField(const QREncodeParams &params, SymbolWorkspace &ws, int32_t value, int bits) {
    AppendField(ws, value, bits);
    return ws.fieldBitsTotal > kDataCapacityBits[params.ecLevel][params.version]
               ? kResultDataTooLong
               : kResultOk;
}

}  // namespace

int8_t AlphanumericValue(uint8_t ch) {
    if (ch >= '0' && ch <= '9') return static_cast<int8_t>(ch - '0');
    if (ch >= 'A' && ch <= 'Z') return static_cast<int8_t>(ch - 'A' + 10);
    switch (ch) {
        case ' ': return 36;
        case '$': return 37;
        case '%': return 38;
        case '*': return 39;
        case '+': return 40;
        case '-': return 41;
        case '.': return 42;
        case '/': return 43;
        case ':': return 44;
        default: return -1;
    }
}

// A request holds at most 299 segments: the 300th header is appended and then
// refused.
int32_t AppendSegmentHeader(const QREncodeParams &params, SymbolWorkspace &ws, int8_t mode,
                            uint32_t count) {
    const ModeInfo *m = FindMode(mode);
    if (m == nullptr) return kResultFailed;
    AppendField(ws, m->indicator, 4);
    ws.countFieldIndex[ws.segmentCount] = ws.fieldCount;
    ++ws.segmentCount;
    AppendField(ws, static_cast<int32_t>(count), CountBits(*m, params.version));
    return ws.segmentCount < kMaxSegments ? kResultOk : kResultDataTooLong;
}

// Digits in groups of three, 10 bits each ("012" is 12); a last single digit
// takes 4 bits and a last pair 7.
int32_t EncodeNumericSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                             int32_t count) {
    if (count < 1) return kResultFailed;
    int32_t r = AppendSegmentHeader(params, ws, kModeNumeric, static_cast<uint32_t>(count));
    if (r != kResultOk) return r;
    const uint8_t *in = params.data + start;
    int32_t acc = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (in[i] < '0' || in[i] > '9') return kResultFailed;
        acc = acc * 10 + (in[i] - '0');
        const int32_t done = i + 1;
        if (done % 3 == 0) {
            r = AppendDataField(params, ws, acc, 10);
            acc = 0;
        } else if (done == count) {
            r = AppendDataField(params, ws, acc, done % 3 == 1 ? 4 : 7);
        }
        if (r != kResultOk) return r;
    }
    return kResultOk;
}

// Pairs as first * 45 + second in 11 bits; a last single character in 6 bits.
int32_t EncodeAlphanumericSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                                  int32_t count) {
    if (count < 1) return kResultFailed;
    int32_t r = AppendSegmentHeader(params, ws, kModeAlphanumeric, static_cast<uint32_t>(count));
    if (r != kResultOk) return r;
    const uint8_t *in = params.data + start;
    int32_t acc = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int8_t v = AlphanumericValue(in[i]);
        if (v < 0) return kResultFailed;
        acc = acc * 45 + v;
        if ((i + 1) % 2 == 0) {
            r = AppendDataField(params, ws, acc, 11);
            acc = 0;
        } else if (i + 1 == count) {
            r = AppendDataField(params, ws, acc, 6);
        }
        if (r != kResultOk) return r;
    }
    return kResultOk;
}

int32_t EncodeByteSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                          int32_t count) {
    if (count < 1) return kResultFailed;
    const int32_t r = AppendSegmentHeader(params, ws, kModeByte, static_cast<uint32_t>(count));
    if (r != kResultOk) return r;
    const uint8_t *in = params.data + start;
    for (int32_t i = 0; i < count; ++i) {
        if (AppendDataField(params, ws, in[i], 8) != kResultOk) return kResultDataTooLong;
    }
    return kResultOk;
}

}  // namespace vqqr
