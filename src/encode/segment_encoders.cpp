#include "encode/encode.h"

#include <cstring>

#include "encode/modes.h"

namespace vqqr {
namespace {

// Appends a data field and checks the list against the capacity.
ResultCode AppendDataField(const QREncodeParams &params, SymbolWorkspace &ws, int32_t value, int bits) {
    AppendField(ws, value, bits);
    return ws.fieldBitsTotal > kDataCapacityBits[params.ecLevel][params.version]
               ? kResultDataTooLong
               : kResultOk;
}

// Whether `dataBits` more bits keep the list within the capacity. When they
// do, no field of the segment can pass it, and its fields are written without
// a check each.
bool DataFits(const QREncodeParams &params, const SymbolWorkspace &ws, int32_t dataBits) {
    return ws.fieldBitsTotal + dataBits <= kDataCapacityBits[params.ecLevel][params.version];
}

// Appends n fields of one width, values from value(i), keeping the total.
template <typename Value>
void AppendFieldRun(SymbolWorkspace &ws, int32_t n, int bits, Value value) {
    uint16_t *values = ws.fieldValue + ws.fieldCount;
    for (int32_t i = 0; i < n; ++i) values[i] = static_cast<uint16_t>(value(i));
    std::memset(ws.fieldBits + ws.fieldCount, bits, static_cast<size_t>(n));
    ws.fieldCount += n;
    ws.fieldBitsTotal += n * bits;
}

}  // namespace

namespace {

struct AlphanumericTable {
    int8_t value[256];
};

constexpr AlphanumericTable BuildAlphanumericTable() {
    AlphanumericTable t{};
    for (int ch = 0; ch < 256; ++ch) t.value[ch] = AlphanumericValueOf(ch);
    return t;
}

constexpr AlphanumericTable kAlphanumericTable = BuildAlphanumericTable();

}  // namespace

int8_t AlphanumericValue(uint8_t ch) { return kAlphanumericTable.value[ch]; }

// A request holds at most 299 segments: the 300th header is appended and then
// refused.
ResultCode AppendSegmentHeader(const QREncodeParams &params, SymbolWorkspace &ws, int8_t mode,
                               uint32_t count) {
    const ModeInfo *m = FindMode(mode);
    if (m == nullptr) return kResultFailed;
    AppendField(ws, m->indicator, 4);
    ws.countFieldIndex[ws.segmentCount] = ws.fieldCount;
    ++ws.segmentCount;
    AppendField(ws, static_cast<int32_t>(count), CountBits(*m, params.version));
    return ws.segmentCount < kMaxSegments ? kResultOk : kResultDataTooLong;
}

// Bits of a group of 1, 2 or 3 digits.
constexpr int kNumericGroupBits[4] = {0, 4, 7, 10};

// Digits in groups of three, 10 bits each ("012" is 12); a last single digit
// takes 4 bits and a last pair 7.
ResultCode EncodeNumericSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                                int32_t count) {
    if (count < 1) return kResultFailed;
    ResultCode r = AppendSegmentHeader(params, ws, kModeNumeric, static_cast<uint32_t>(count));
    if (r != kResultOk) return r;
    const uint8_t *in = params.data + start;
    const int32_t groups = count / 3;
    const int32_t last = count % 3;
    if (DataFits(params, ws, groups * 10 + kNumericGroupBits[last]) &&
        ClassRunLength(in, count, 0, kModeNumeric) == count) {
        AppendFieldRun(ws, groups, 10, [in](int32_t g) {
            const uint8_t *d = in + 3 * g;
            return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
        });
        if (last > 0) {
            const uint8_t *d = in + 3 * groups;
            AppendField(ws, last == 1 ? d[0] - '0' : (d[0] - '0') * 10 + (d[1] - '0'), kNumericGroupBits[last]);
        }
        return kResultOk;
    }
    for (int32_t i = 0; i < count; i += 3) {
        const int32_t digits = count - i < 3 ? count - i : 3;
        int32_t acc = 0;
        for (int32_t d = 0; d < digits; ++d) {
            if (in[i + d] < '0' || in[i + d] > '9') return kResultFailed;
            acc = acc * 10 + (in[i + d] - '0');
        }
        r = AppendDataField(params, ws, acc, kNumericGroupBits[digits]);
        if (r != kResultOk) return r;
    }
    return kResultOk;
}

// Pairs as first * 45 + second in 11 bits; a last single character in 6 bits.
ResultCode EncodeAlphanumericSegment(const QREncodeParams &params, SymbolWorkspace &ws,
                                     int32_t start, int32_t count) {
    if (count < 1) return kResultFailed;
    ResultCode r = AppendSegmentHeader(params, ws, kModeAlphanumeric, static_cast<uint32_t>(count));
    if (r != kResultOk) return r;
    const uint8_t *in = params.data + start;
    if (DataFits(params, ws, count / 2 * 11 + count % 2 * 6)) {
        int8_t any = 0;
        for (int32_t i = 0; i < count; ++i) any = static_cast<int8_t>(any | AlphanumericValue(in[i]));
        if (any >= 0) {
            AppendFieldRun(ws, count / 2, 11, [in](int32_t pair) {
                return AlphanumericValue(in[2 * pair]) * 45 + AlphanumericValue(in[2 * pair + 1]);
            });
            if (count % 2 != 0) AppendField(ws, AlphanumericValue(in[count - 1]), 6);
            return kResultOk;
        }
    }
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

ResultCode EncodeByteSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                             int32_t count) {
    if (count < 1) return kResultFailed;
    const ResultCode r = AppendSegmentHeader(params, ws, kModeByte, static_cast<uint32_t>(count));
    if (r != kResultOk) return r;
    const uint8_t *in = params.data + start;
    if (DataFits(params, ws, count * 8)) {
        AppendFieldRun(ws, count, 8, [in](int32_t i) { return in[i]; });
        return kResultOk;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (AppendDataField(params, ws, in[i], 8) != kResultOk) return kResultDataTooLong;
    }
    return kResultOk;
}

}  // namespace vqqr
