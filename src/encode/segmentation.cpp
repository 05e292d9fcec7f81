#include "encode/segmentation.h"

#include <bit>
#include <cstring>

#include "core/cpu.h"
#include "encode/encode.h"
#include "encode/modes.h"

namespace vqqr {
namespace segmenting {
namespace {

// Classes of 64 bytes at data as three words of bits, bytes past `count`
// (under 64) cleared.
void ClassifyWord(const uint8_t *data, int32_t count, uint64_t &digits, uint64_t &alphanumerics, uint64_t &bytes);

}  // namespace

// length <= kMaxDataLength.
void FillClassMaps(const uint8_t *data, int32_t length, ClassMaps &maps) {
    const int32_t words = (length + 63) / 64;
    for (int32_t w = 0; w < words; ++w) {
        const int32_t from = w * 64;
        ClassifyWord(data + from, length - from < 64 ? length - from : 64, maps.digits[w], maps.alphanumerics[w],
                     maps.bytes[w]);
    }
    maps.digits[words] = maps.alphanumerics[words] = maps.bytes[words] = 0;
}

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

}  // namespace segmenting

int8_t ClassifyChar(uint8_t ch) { return segmenting::kClassTable.charClass[ch]; }

namespace segmenting {

#if VQ_SSE2
namespace {

// The alphanumeric set as ranges of codes: capitals, '-' '.' '/' digits ':'
// (0x2D..0x3A), '*' '+', '$' '%' and ' '; the class without the digits.
struct CodeRange {
    char first, last;
};
constexpr CodeRange kAlphanumericRanges[] = {{'A', 'Z'}, {'-', ':'}, {'*', '+'}, {'$', '%'}, {' ', ' '}};

constexpr bool RangesAreTheAlphanumericSet() {
    for (int ch = 0; ch < 256; ++ch) {
        bool listed = false;
        for (const CodeRange &range : kAlphanumericRanges) listed = listed || (ch >= range.first && ch <= range.last);
        if (listed != (AlphanumericValueOf(ch) >= 0)) return false;
    }
    return true;
}
static_assert(RangesAreTheAlphanumericSet(), "kAlphanumericRanges disagrees with AlphanumericValueOf");

// 0xFF in each byte of v from first to last: one add and one signed compare.
inline __m128i InRange(__m128i v, char first, char last) {
    return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - first))),
                          _mm_set1_epi8(static_cast<char>(0x80 + (last - first + 1))));
}

// 0xFF in each byte of v whose class is charClass; no byte for any other code.
__m128i ClassBytes(__m128i v, int8_t charClass) {
    const __m128i digit = InRange(v, '0', '9');
    if (charClass == kModeNumeric) return digit;
    __m128i alphanumeric = _mm_setzero_si128();
    for (const CodeRange &range : kAlphanumericRanges) {
        alphanumeric = _mm_or_si128(alphanumeric, range.first == range.last
                                                      ? _mm_cmpeq_epi8(v, _mm_set1_epi8(range.first))
                                                      : InRange(v, range.first, range.last));
    }
    if (charClass == kModeAlphanumeric) return _mm_andnot_si128(digit, alphanumeric);
    if (charClass == kModeByte) return _mm_andnot_si128(alphanumeric, _mm_set1_epi8(-1));
    return _mm_setzero_si128();
}

}  // namespace
#endif

namespace {

void ClassifyWord(const uint8_t *data, int32_t count, uint64_t &digits, uint64_t &alphanumerics, uint64_t &bytes) {
    const uint64_t inside = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
#if VQ_SSE2
    uint8_t padded[64] = {};
    if (count < 64) {
        std::memcpy(padded, data, static_cast<size_t>(count));
        data = padded;
    }
    // The four parts' bits in 32-bit words, joined once: a 64-bit shift by
    // a count that varies takes several instructions in a 32-bit build.
    constexpr int kParts = 4;
    uint32_t digitParts[kParts] = {}, alphanumericParts[kParts] = {};
    // Digits to the end of the part or of the input leave no byte to the
    // other classes.
    const auto classify = [&](int part, uint32_t partInside) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * part));
        const auto digitBits = static_cast<uint32_t>(_mm_movemask_epi8(ClassBytes(v, kModeNumeric)));
        digitParts[part] = digitBits;
        if (((digitBits | ~partInside) & 0xFFFFu) != 0xFFFFu) {
            alphanumericParts[part] = static_cast<uint32_t>(_mm_movemask_epi8(ClassBytes(v, kModeAlphanumeric)));
        }
    };
    if (count == 64) {
        for (int part = 0; part < kParts; ++part) classify(part, 0xFFFFu);
    } else {
        for (int part = 0; 16 * part < count; ++part) {
            const int left = count - 16 * part;
            classify(part, left >= 16 ? 0xFFFFu : (1u << left) - 1);
        }
    }
    const uint64_t d = (digitParts[0] | digitParts[1] << 16) |
                       static_cast<uint64_t>(digitParts[2] | digitParts[3] << 16) << 32;
    const uint64_t a = (alphanumericParts[0] | alphanumericParts[1] << 16) |
                       static_cast<uint64_t>(alphanumericParts[2] | alphanumericParts[3] << 16) << 32;
#else
    uint64_t d = 0, a = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int8_t c = ClassifyChar(data[i]);
        d |= static_cast<uint64_t>(c == kModeNumeric) << i;
        a |= static_cast<uint64_t>(c == kModeAlphanumeric) << i;
    }
#endif
    digits = d & inside;
    alphanumerics = a & inside;
    bytes = ~(d | a) & inside;
}

}  // namespace

}  // namespace segmenting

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
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(segmenting::ClassBytes(v, charClass))) & 0xFFFFu;
        if (other != 0) return i - start + static_cast<int32_t>(__builtin_ctz(other));
    }
#endif
    while (i < length && ClassifyChar(data[i]) == charClass) ++i;
    return i - start;
}

namespace segmenting {
namespace {

// Bits i of word w where the map holds kCount set bits from i on (kCount <=
// 64), reading into the next word. By doubling: after each step bit i of
// (low, high) tells whether `span` bits from i on are set; the last step
// takes the remaining kCount - span from a second window of span bits (11 =
// 8 + 3: windows at i and i + 3). The low word reads only the first
// kCount - 1 bits of the high one, whose windows end inside it. The count is
// a constant, so that every shift is one (a variable shift of a 64-bit word
// takes several instructions in a 32-bit build).
template <int kCount>
uint64_t RunsOfAtLeast(const uint64_t *map, int32_t w) {
    static_assert(kCount >= 1 && kCount <= 64);
    uint64_t low = map[w];
    uint64_t high = map[w + 1];
    int span = 1;
    for (; 2 * span <= kCount; span *= 2) {
        low &= low >> span | high << (64 - span);
        high &= high >> span;
    }
    if (span < kCount) {
        const int rest = kCount - span;
        low &= low >> rest | high << (64 - rest);
    }
    return low;
}

// In byte mode, NextMode changes the mode only at a run of at least
// byteToNumericMin digits or byteToAlnumMin alphanumerics (and not at all of
// them). The first position from run start p on where one begins is itself
// a run start (the position before it is in no such run, or the search
// would have found it), and every run before it keeps byte mode: the first
// such position, or the end of the input. With the thresholds of kGroup.
template <int kGroup>
int32_t NextByteModeChangeOf(const Scan &scan, int32_t p) {
    constexpr SegmentThresholds t = kSegmentThresholds[kGroup];
    const int32_t words = (scan.length + 63) / 64;
    for (int32_t w = p / 64; w < words; ++w) {
        uint64_t starts = RunsOfAtLeast<t.byteToNumericMin>(scan.maps.digits, w) |
                          RunsOfAtLeast<t.byteToAlnumMin>(scan.maps.alphanumerics, w);
        if (w == p / 64) starts &= ~uint64_t{0} << (p % 64);
        if (starts != 0) return w * 64 + std::countr_zero(starts);
    }
    return scan.length;
}

int32_t NextByteModeChange(const Scan &scan, int version, int32_t p) {
    static_assert(kVersionGroups == 3);
    switch (VersionGroup(version)) {
        case 0: return NextByteModeChangeOf<0>(scan, p);
        case 1: return NextByteModeChangeOf<1>(scan, p);
        default: return NextByteModeChangeOf<2>(scan, p);
    }
}

}  // namespace
}  // namespace segmenting

ResultCode SegmentAndEncode(const QREncodeParams &params, SymbolWorkspace &ws) {
    return segmenting::SegmentRuns(params, ws, segmenting::NextByteModeChange);
}

}  // namespace vqqr
