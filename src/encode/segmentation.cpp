#include "encode/encode.h"
#include "encode/modes.h"

#include "core/cpu.h"

namespace vqqr {
namespace {

// Thresholds of the segmentation rules, by version group. The automatic
// version 0 uses the first group.
struct SegmentThresholds {
    int32_t initialAlnumMin;               // first alphanumeric run before a byte-class byte
    int32_t initialNumericBeforeByteMin;   // first numeric run before a byte-class byte
    int32_t initialNumericBeforeAlnumMin;  // first numeric run before an alphanumeric byte
    int32_t byteToNumericMin;              // numeric run that leaves byte mode
    int32_t byteToAlnumMin;                // alphanumeric run that leaves byte mode
    int32_t alnumToNumericMin;             // numeric run that leaves alphanumeric mode
};

constexpr SegmentThresholds kSegmentThresholds[kVersionGroups] = {
    {6, 4, 6, 6, 11, 13},
    {7, 4, 7, 8, 15, 15},
    {8, 5, 8, 9, 16, 17},
};

const SegmentThresholds &ThresholdsFor(int version) { return kSegmentThresholds[VersionGroup(version)]; }

// The class reported past the last byte.
constexpr int8_t kEndOfInput = 0;

struct Scan {
    const uint8_t *data;
    int32_t length;

    int8_t ClassAt(int32_t i) const { return i < length ? ClassifyChar(data[i]) : kEndOfInput; }
    int32_t Run(int32_t start, int8_t charClass) const {
        return ClassRunLength(data, length, start, charClass);
    }
};

int8_t InitialMode(const Scan &scan, const SegmentThresholds &t) {
    const int8_t first = scan.ClassAt(0);
    const int32_t r = scan.Run(0, first);
    const int8_t follower = scan.ClassAt(r);
    if (first == kModeByte) return kModeByte;
    if (first == kModeAlphanumeric) {
        if (follower == kModeByte && r < t.initialAlnumMin) return kModeByte;
        return kModeAlphanumeric;
    }
    if (follower == kModeByte && r < t.initialNumericBeforeByteMin) return kModeByte;
    if (follower == kModeAlphanumeric && r < t.initialNumericBeforeAlnumMin) {
        return kModeAlphanumeric;
    }
    return kModeNumeric;
}

// The mode-change tests at scan position p in the current mode.
int8_t NextMode(const Scan &scan, const SegmentThresholds &t, int8_t mode, int32_t p) {
    const int8_t here = scan.ClassAt(p);
    if (mode == kModeNumeric) return here;
    if (mode == kModeAlphanumeric) {
        if (here == kModeByte) return kModeByte;
        const int32_t n = scan.Run(p, kModeNumeric);
        const int8_t after = scan.ClassAt(p + n);
        if (n >= t.alnumToNumericMin && (after == kEndOfInput || after == kModeAlphanumeric)) {
            return kModeNumeric;
        }
        return kModeAlphanumeric;
    }
    const int32_t n = scan.Run(p, kModeNumeric);
    if (n >= t.byteToNumericMin) {
        const int8_t after = scan.ClassAt(p + n);
        return (after == kEndOfInput || after == kModeByte) ? kModeNumeric : kModeByte;
    }
    const int32_t a = scan.Run(p, kModeAlphanumeric);
    const int8_t after = scan.ClassAt(p + a);
    if (a >= t.byteToAlnumMin && (after == kEndOfInput || after == kModeByte)) {
        return kModeAlphanumeric;
    }
    return kModeByte;
}

ResultCode EncodeSegment(const QREncodeParams &params, SymbolWorkspace &ws, int8_t mode,
                         int32_t start, int32_t count) {
    switch (mode) {
        case kModeNumeric: return EncodeNumericSegment(params, ws, start, count);
        case kModeAlphanumeric: return EncodeAlphanumericSegment(params, ws, start, count);
        case kModeByte: return EncodeByteSegment(params, ws, start, count);
        default: return kResultFailed;
    }
}

}  // namespace

namespace {

struct ClassTable {
    int8_t charClass[256];
};

constexpr ClassTable BuildClassTable() {
    ClassTable t{};
    for (int ch = 0; ch < 256; ++ch) {
        t.charClass[ch] = ch >= '0' && ch <= '9'         ? kModeNumeric
                          : AlphanumericValueOf(ch) >= 0 ? kModeAlphanumeric
                                                         : kModeByte;
    }
    return t;
}

constexpr ClassTable kClassTable = BuildClassTable();

}  // namespace

int8_t ClassifyChar(uint8_t ch) { return kClassTable.charClass[ch]; }

#if VQ_SSE2
namespace {

// The alphanumeric characters that are neither digits nor capitals.
constexpr char kAlphanumericSymbols[] = {' ', '$', '%', '*', '+', '-', '.', '/', ':'};

constexpr bool DigitsCapitalsAndSymbolsAreTheAlphanumericSet() {
    for (int ch = 0; ch < 256; ++ch) {
        bool listed = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z');
        for (const char symbol : kAlphanumericSymbols) listed = listed || ch == symbol;
        if (listed != (AlphanumericValueOf(ch) >= 0)) return false;
    }
    return true;
}
static_assert(DigitsCapitalsAndSymbolsAreTheAlphanumericSet(), "kAlphanumericSymbols disagrees with AlphanumericValueOf");

// 0xFF in each byte of v whose class is charClass; no byte for any other code.
__m128i ClassBytes(__m128i v, int8_t charClass) {
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                         _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    if (charClass == kModeNumeric) return digit;
    const __m128i capital = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 'A'))),
                                           _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    __m128i alphanumeric = capital;
    for (const char symbol : kAlphanumericSymbols) {
        alphanumeric = _mm_or_si128(alphanumeric, _mm_cmpeq_epi8(v, _mm_set1_epi8(symbol)));
    }
    if (charClass == kModeAlphanumeric) return alphanumeric;
    if (charClass == kModeByte) return _mm_andnot_si128(_mm_or_si128(digit, alphanumeric), _mm_set1_epi8(-1));
    return _mm_setzero_si128();
}

}  // namespace
#endif

// Runs are mostly short: the first sixteen bytes are tested one at a time,
// the rest of a longer run sixteen a step where SSE2 is at hand.
int32_t ClassRunLength(const uint8_t *data, int32_t length, int32_t start, int8_t charClass) {
    int32_t i = start;
    const int32_t head = length - start > 16 ? start + 16 : length;
    while (i < head && ClassifyChar(data[i]) == charClass) ++i;
    if (i < head || i == length) return i > start ? i - start : 0;
#if VQ_SSE2
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ClassBytes(v, charClass))) & 0xFFFFu;
        if (other != 0) return i - start + static_cast<int32_t>(__builtin_ctz(other));
    }
#endif
    while (i < length && ClassifyChar(data[i]) == charClass) ++i;
    return i - start;
}

// A mode can change only at the first byte of a run: later bytes of the same
// run see a shorter remainder followed by the same byte, so their tests give
// no change whenever the first byte's gave none. The scan therefore tests once
// per run and steps over whole runs, which keeps it linear in the input length.
ResultCode SegmentAndEncode(const QREncodeParams &params, SymbolWorkspace &ws) {
    const Scan scan{params.data, params.dataLength};
    const SegmentThresholds &t = ThresholdsFor(params.version);
    int8_t mode = InitialMode(scan, t);
    int32_t segmentStart = 0;
    int32_t p = scan.Run(0, mode);
    while (p < scan.length) {
        const int8_t next = NextMode(scan, t, mode, p);
        if (next != mode) {
            const ResultCode r = EncodeSegment(params, ws, mode, segmentStart, p - segmentStart);
            if (r != kResultOk) return r;
            segmentStart = p;
            mode = next;
        }
        p += scan.Run(p, scan.ClassAt(p));
        if (p > scan.length) {
            TraceMessage("there is a error in DataCompaction");
            return kResultFailed;
        }
    }
    return EncodeSegment(params, ws, mode, segmentStart, scan.length - segmentStart);
}

}  // namespace vqqr
