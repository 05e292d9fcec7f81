#include "encode/encode.h"

#include <cstring>

#include "core/cpu.h"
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

// Appends n fields of one width, values from value(i) for i from `from` on
// (those before written already), keeping the total.
template <typename Value>
void AppendFieldRun(SymbolWorkspace &ws, int32_t n, int bits, Value value, int32_t from = 0) {
    uint16_t *values = ws.fieldValue + ws.fieldCount;
    for (int32_t i = from; i < n; ++i) values[i] = static_cast<uint16_t>(value(i));
    std::memset(ws.fieldBits + ws.fieldCount, bits, static_cast<size_t>(n));
    ws.fieldCount += n;
    ws.fieldBitsTotal += n * bits;
}

#if VQ_SSE2
// The values of digit groups 0, 1, ... of the `count` bytes at `in` to
// values, 8 at a time while the loads stay within them; returns the groups
// written, and whether every byte that the loads read, those of the groups
// written among them, is a digit. Each 32-bit lane takes the three digits b0
// b1 b2 of a group as its bytes 0..2, the 16-bit halves b0 + 256 b1 and b2,
// so that (100, 1) multiplies and adds them to 100 b0 + 25600 b1 + b2, from
// which 25590 b1 is taken ("907": 90000 + 0 + 7 - 0 = 907).
int32_t DigitGroupVectors(const uint8_t *in, int32_t groups, int32_t count, uint16_t *values, bool &digits) {
    constexpr int32_t kGroupsAtOnce = 8;
    constexpr int32_t kBytesRead = 3 * 4 + 6 + 8;  // by the loads of the second four groups
    const __m128i groupDigits = _mm_set_epi32(0, 0x0F0F0F, 0, 0x0F0F0F);     // bytes 0..2 of each half
    const __m128i movedDigits = _mm_set_epi32(0x0F0F0F, 0, 0x0F0F0F, 0);     // bytes 4..6
    const __m128i firstAndLast = _mm_set1_epi32(1 << 16 | 100);
    const __m128i middle = _mm_set1_epi32(25590);
    const __m128i fromZero = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i belowTen = _mm_set1_epi8(static_cast<char>(0x80 + 10));
    __m128i allDigits = _mm_set1_epi8(-1);
    // Groups g .. g + 3 from the 12 digits at p: two halves of 6, the second
    // group of each moved up a byte.
    const auto four = [&](const uint8_t *p) {
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 6)));
        allDigits = _mm_and_si128(allDigits, _mm_cmplt_epi8(_mm_add_epi8(v, fromZero), belowTen));
        const __m128i d = _mm_or_si128(_mm_and_si128(v, groupDigits), _mm_and_si128(_mm_slli_epi64(v, 8), movedDigits));
        return _mm_sub_epi32(_mm_madd_epi16(d, firstAndLast), _mm_madd_epi16(_mm_srli_epi16(d, 8), middle));
    };
    int32_t g = 0;
    for (; g + kGroupsAtOnce <= groups && 3 * g + kBytesRead <= count; g += kGroupsAtOnce) {
        const uint8_t *p = in + 3 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + g), _mm_packs_epi32(four(p), four(p + 12)));
    }
    digits = _mm_movemask_epi8(allDigits) == 0xFFFF;
    return g;
}
#endif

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
    // The groups the vectors write have their digits checked there, the rest
    // by ClassRunLength; a byte that is no digit leaves the values written
    // past the fields to the field by field loop below, which refuses it.
    int32_t written = 0;
    bool allDigits = true;
    const bool fits = DataFits(params, ws, groups * 10 + kNumericGroupBits[last]);
#if VQ_SSE2
    if (fits) written = DigitGroupVectors(in, groups, count, ws.fieldValue + ws.fieldCount, allDigits);
#endif
    const int32_t checked = 3 * written;
    if (fits && allDigits && ClassRunLength(in + checked, count - checked, 0, kModeNumeric) == count - checked) {
        AppendFieldRun(
            ws, groups, 10,
            [in](int32_t g) {
                const uint8_t *d = in + 3 * g;
                return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
            },
            written);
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
