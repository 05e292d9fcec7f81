#include "encode/encode.h"

#include <cstring>

#include "core/bits.h"
#include "core/cpu.h"
#include "encode/modes.h"

namespace vqqr {
namespace {

// Bits a count field written at its widest width loses at version v; none
// for a field that is no count field of a mode.
int CountWidthReduction(int32_t indicator, int version) {
    const ModeInfo *m = FindIndicator(indicator);
    return m == nullptr ? 0 : CountBits(*m, kVersionAuto) - CountBits(*m, version);
}

// A run of fields of one width other than 8 (a numeric segment's digit
// groups, an alphanumeric segment's pairs) goes kRunFields at a time: their
// kRunFields * w bits joined without the accumulator, then added behind the
// under 8 bits not yet written, which with them fit one RunUnit for widths
// up to kMostRunWidth. A 64-bit build joins four fields (4 x 10 = 40 bits),
// a 32-bit one two.
#if defined(__i386__)
using RunUnit = uint32_t;
constexpr int kRunFields = 2;
constexpr uint32_t kRunWidthsOfOne = 0x0101u;  // kRunFields widths of 1
#else
using RunUnit = uint64_t;
constexpr int kRunFields = 4;
constexpr uint32_t kRunWidthsOfOne = 0x01010101u;
#endif
constexpr int kRunUnitBits = 8 * sizeof(RunUnit);
constexpr int kMostRunWidth = (kRunUnitBits - 7) / kRunFields;
static_assert(kMostRunWidth >= 11, "numeric and alphanumeric runs go kRunFields at a time");

// The kRunFields widths from `widths` on as one number.
uint32_t RunWidths(const uint8_t *widths) {
    if constexpr (kRunFields == 4) {
        uint32_t w;
        std::memcpy(&w, widths, sizeof w);
        return w;
    } else {
        uint16_t w;
        std::memcpy(&w, widths, sizeof w);
        return w;
    }
}

// Whether a run of kRunFields fields of the width of field f, which is not
// 8, starts at f.
bool StartsFieldRun(const SymbolWorkspace &ws, int32_t f) {
    const uint32_t width = ws.fieldBits[f];
    return width <= kMostRunWidth && f + kRunFields <= ws.fieldCount &&
           RunWidths(ws.fieldBits + f) == width * kRunWidthsOfOne;
}

// Packs the fields from f on, kRunFields of one width w at a time while so
// many follow, behind the `held` < 8 bits of `carry` at out; returns the
// first field not packed and leaves the bits not yet written (under 8, at
// the top of the last byte written, also kept in carry's low `held` bits).
// Each step writes a whole RunUnit, of which only its first (held +
// kRunFields * w) / 8 bytes stay: the next step starts at the byte that
// holds the last bits. (w = 10, held 3: 43 bits, 5 bytes, 3 bits held.)
// kWidth, when not 0, is the fields' width, known when compiling: a shift
// by a constant is one instruction, by a count in a register up to three.
template <int kWidth>
int32_t PackFieldRun(const SymbolWorkspace &ws, int32_t f, RunUnit &carry, int &held, uint8_t *codewords,
                     int32_t &count) {
    const int width = kWidth != 0 ? kWidth : ws.fieldBits[f];
    const uint32_t widths = static_cast<uint32_t>(width) * kRunWidthsOfOne;
    const int stepBits = kRunFields * width;
    RunUnit bits = carry;
    int pending = held;
    int32_t written = count;
    const auto write = [&](RunUnit joined) {
        bits = bits << stepBits | joined;
        // Whole bytes a step (kWidth even) leave as many bits held.
        constexpr bool kWholeBytes = kWidth != 0 && kRunFields * kWidth % 8 == 0;
        const RunUnit top = bits << (kRunUnitBits - stepBits - pending);
        if constexpr (kRunUnitBits == 64) {
            const uint64_t unit = BigEndian(top);
            std::memcpy(codewords + written, &unit, sizeof unit);
        } else {
            const uint32_t unit = BigEndian32(top);
            std::memcpy(codewords + written, &unit, sizeof unit);
        }
        if constexpr (kWholeBytes) {
            written += kRunFields * kWidth / 8;
        } else {
            written += (pending + stepBits) / 8;
            pending = (pending + stepBits) % 8;
        }
    };
#if VQ_SSE2 && !defined(__i386__)
    // Eight fields joined by SSE2 into two steps' bits: pairs (v0 << w | v1)
    // by a multiply-add, then each two pairs into 64 bits.
    const uint64_t eightWidths = width * 0x0101010101010101u;
    const __m128i pairWeights = _mm_set1_epi32(1 << 16 | 1 << width);
    const __m128i quadWeights = _mm_set1_epi64x(int64_t{1} << (2 * width));
    for (;;) {
        uint64_t next;
        if (f + 2 * kRunFields > ws.fieldCount) break;
        std::memcpy(&next, ws.fieldBits + f, sizeof next);
        if (next != eightWidths) break;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ws.fieldValue + f));
        const __m128i pairs = _mm_madd_epi16(v, pairWeights);
        const __m128i quads = _mm_or_si128(_mm_mul_epu32(pairs, quadWeights), _mm_srli_epi64(pairs, 32));
        write(static_cast<uint64_t>(_mm_cvtsi128_si64(quads)));
        write(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(quads, quads))));
        f += 2 * kRunFields;
    }
#elif VQ_SSE2
    // A 32-bit build joins eight fields the same way and takes the steps of
    // four fields as a 64-bit build does, in the low halves of vectors: a
    // 64-bit shift there is one instruction, in two registers several. The
    // bytes go to memory order by swapping those of each 16-bit word, then
    // the words.
    const uint64_t eightWidths = width * 0x0101010101010101u;
    const __m128i pairWeights = _mm_set1_epi32(1 << 16 | 1 << width);
    const __m128i quadWeights = _mm_set1_epi64x(int64_t{1} << (2 * width));
    const int quadBits = 4 * width;
    const __m128i quadShift = _mm_cvtsi32_si128(quadBits);
    __m128i held64 = _mm_cvtsi32_si128(static_cast<int>(bits));
    const auto writeQuad = [&](__m128i quad) {
        held64 = _mm_or_si128(_mm_sll_epi64(held64, quadShift), quad);
        const __m128i top = _mm_sll_epi64(held64, _mm_cvtsi32_si128(64 - quadBits - pending));
        const __m128i bytes = _mm_shufflelo_epi16(_mm_or_si128(_mm_slli_epi16(top, 8), _mm_srli_epi16(top, 8)),
                                                  _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(codewords + written), bytes);
        written += (pending + quadBits) / 8;
        pending = (pending + quadBits) % 8;
    };
    for (;;) {
        uint64_t next;
        if (f + 8 > ws.fieldCount) break;
        std::memcpy(&next, ws.fieldBits + f, sizeof next);
        if (next != eightWidths) break;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ws.fieldValue + f));
        const __m128i pairs = _mm_madd_epi16(v, pairWeights);
        const __m128i quads = _mm_or_si128(_mm_mul_epu32(pairs, quadWeights), _mm_srli_epi64(pairs, 32));
        writeQuad(quads);
        writeQuad(_mm_unpackhi_epi64(quads, quads));
        f += 8;
    }
    bits = static_cast<RunUnit>(_mm_cvtsi128_si32(held64));
#endif
    while (f + kRunFields <= ws.fieldCount && RunWidths(ws.fieldBits + f) == widths) {
        RunUnit joined = 0;
        for (int i = 0; i < kRunFields; ++i) joined = joined << width | ws.fieldValue[f + i];
        write(joined);
        f += kRunFields;
    }
    carry = bits;
    held = pending;
    count = written;
    return f;
}

// The widths of a numeric segment's digit groups and of an alphanumeric
// segment's character pairs, the long runs, with their own bodies.
constexpr int kDigitGroupBits = 10;
constexpr int kCharacterPairBits = 11;

int32_t PackFieldRunOfAnyWidth(const SymbolWorkspace &ws, int32_t f, RunUnit &carry, int &held,
                               uint8_t *codewords, int32_t &count) {
    switch (ws.fieldBits[f]) {
        case kDigitGroupBits: return PackFieldRun<kDigitGroupBits>(ws, f, carry, held, codewords, count);
        case kCharacterPairBits: return PackFieldRun<kCharacterPairBits>(ws, f, carry, held, codewords, count);
        default: return PackFieldRun<0>(ws, f, carry, held, codewords, count);
    }
}

#if VQ_SSE2
constexpr int kVectorByteFields = 16;

// Whether the kVectorByteFields fields from `widths` on are all 8 bits wide.
bool VectorOfByteFields(const uint8_t *widths) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(widths));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(8))) == 0xFFFF;
}

// Packs byte fields from field f on, kVectorByteFields at a time while that
// many follow, behind the r < 8 bits of `carry`; returns the first field not
// packed. Each codeword is two neighbouring values shifted: ((previous << 8
// | value) >> r) & 0xFF, the previous value of the first field the carry (r
// = 3, carry 0b101, value 0xF0: 0b101'11110).
int32_t PackByteFieldVectors(const SymbolWorkspace &ws, int32_t f, uint16_t carry, int r, uint8_t *out) {
    const __m128i shift = _mm_cvtsi32_si128(r);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    uint16_t previous = carry;
    do {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ws.fieldValue + f));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ws.fieldValue + f + 8));
        const __m128i lowBefore = _mm_insert_epi16(_mm_slli_si128(low, 2), previous, 0);
        const __m128i highBefore = _mm_or_si128(_mm_slli_si128(high, 2), _mm_srli_si128(low, 14));
        const __m128i lowBytes = _mm_srl_epi16(_mm_or_si128(_mm_slli_epi16(lowBefore, 8), low), shift);
        const __m128i highBytes = _mm_srl_epi16(_mm_or_si128(_mm_slli_epi16(highBefore, 8), high), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_packus_epi16(_mm_and_si128(lowBytes, lowByte), _mm_and_si128(highBytes, lowByte)));
        out += kVectorByteFields;
        previous = ws.fieldValue[f + kVectorByteFields - 1];
        f += kVectorByteFields;
    } while (f + kVectorByteFields <= ws.fieldCount && VectorOfByteFields(ws.fieldBits + f));
    return f;
}
#endif

}  // namespace

// With an automatic version the choice is made on the count fields at their
// widest, so it may be one version larger than the final stream needs.
ResultCode SelectVersion(QREncodeParams &params, const SymbolWorkspace &ws) {
    const int32_t total = ws.fieldBitsTotal;
    const int32_t *capacity = kDataCapacityBits[params.ecLevel];
    if (params.version != kVersionAuto) {
        return capacity[params.version] >= total ? kResultOk : kResultDataTooLong;
    }
    for (uint16_t v = 1; v <= kMaxVersion; ++v) {
        if (capacity[v] >= total) {
            params.version = v;
            return kResultOk;
        }
    }
    return kResultDataTooLong;
}

void ShrinkCountWidths(const QREncodeParams &params, SymbolWorkspace &ws) {
    for (int32_t s = 0; s < ws.segmentCount; ++s) {
        const int32_t i = ws.countFieldIndex[s];
        const int reduction = CountWidthReduction(ws.fieldValue[i - 1], params.version);
        ws.fieldBits[i] = static_cast<uint8_t>(ws.fieldBits[i] - reduction);
        ws.fieldBitsTotal -= reduction;
    }
}

// Packs MSB first across field and byte boundaries; the bits that complete
// the last byte are zero; then 0xEC, 0x11, ... up to the data capacity.
// Every field value fits its width. Byte fields (a byte segment's data) go
// 16 at a time by SSE2 where the build has it, kUnitBytes at a time else;
// other fields into an accumulator written a unit at a time. Its plain twin
// is PackCodewordsBitByBit.
void PackCodewords(const QREncodeParams &params, SymbolWorkspace &ws) {
#if defined(__i386__)
    // A 32-bit build writes two bytes at a time, so that the bits not yet
    // written fit one register: under 16, and under 32 with the next field.
    using Accumulator = uint32_t;
    using Widths = uint16_t;
#else
    using Accumulator = uint64_t;  // under 48 bits not yet written
    using Widths = uint32_t;
#endif
    constexpr int kUnitBytes = sizeof(Widths);
    constexpr int kUnitBits = 8 * kUnitBytes;
    constexpr auto kByteWidths = static_cast<Widths>(0x08080808u);  // kUnitBytes byte fields
    Accumulator acc = 0;  // the bits not yet written, in its low `pending` bits
    int pending = 0;
    int32_t count = 0;
    // The kUnitBits bits above the pending ones, most significant first.
    const auto writeUnit = [&] {
        if constexpr (kUnitBytes == 4) {
            const uint32_t unit = BigEndian32(static_cast<uint32_t>(acc >> pending));
            std::memcpy(ws.codewords + count, &unit, sizeof unit);
        } else {
            const auto unit = static_cast<uint32_t>(acc >> pending);
            ws.codewords[count] = static_cast<uint8_t>(unit >> 8);
            ws.codewords[count + 1] = static_cast<uint8_t>(unit);
        }
        count += kUnitBytes;
    };
    // Field f behind the pending bits, a unit written once kUnitBits are.
    const auto appendField = [&](int32_t f) {
        acc = (acc << ws.fieldBits[f]) | ws.fieldValue[f];
        pending += ws.fieldBits[f];
        if (pending >= kUnitBits) {
            pending -= kUnitBits;
            writeUnit();
        }
    };
    // The pending bits' whole bytes, leaving fewer than 8.
    const auto writeWholeBytes = [&] {
        while (pending >= 8) {
            pending -= 8;
            ws.codewords[count++] = static_cast<uint8_t>(acc >> pending);
        }
    };
    for (int32_t f = 0; f < ws.fieldCount; ++f) {
        // Other fields (headers, digits, character pairs) one at a time.
        if (ws.fieldBits[f] != 8) {
            if (StartsFieldRun(ws, f)) {
                writeWholeBytes();
                RunUnit carry = static_cast<RunUnit>(acc);
                f = PackFieldRunOfAnyWidth(ws, f, carry, pending, ws.codewords, count) - 1;
                acc = carry;
                continue;
            }
            appendField(f);
            continue;
        }
#if VQ_SSE2
        // A byte segment's data, a vector at a time behind the pending bits
        // that do not make a whole byte.
        if (f + kVectorByteFields <= ws.fieldCount && VectorOfByteFields(ws.fieldBits + f)) {
            writeWholeBytes();
            const auto carry = static_cast<uint16_t>(acc & ((Accumulator{1} << pending) - 1));
            const int32_t next = PackByteFieldVectors(ws, f, carry, pending, ws.codewords + count);
            count += next - f;
            acc = ws.fieldValue[next - 1];
            f = next - 1;
            continue;
        }
#endif
        // kUnitBytes byte fields (a byte segment's data) as one unit.
        Widths widths = 0;
        if (f + kUnitBytes <= ws.fieldCount) std::memcpy(&widths, ws.fieldBits + f, sizeof widths);
        if (widths == kByteWidths) {
            for (int i = 0; i < kUnitBytes; ++i) acc = acc << 8 | ws.fieldValue[f + i];
            writeUnit();
            f += kUnitBytes - 1;
            continue;
        }
        appendField(f);
    }
    writeWholeBytes();
    if (pending > 0) ws.codewords[count++] = static_cast<uint8_t>(acc << (8 - pending));
    const int32_t dataCodewords = kDataCapacityBits[params.ecLevel][params.version] / 8;
    for (int32_t i = count, k = 0; i < dataCodewords; ++i, k ^= 1) ws.codewords[i] = kPadCodewords[k];
    ws.codewordCount = dataCodewords;
}

}  // namespace vqqr
