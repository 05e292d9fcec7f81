#include "encode/encode.h"

#include <cstring>

#include "encode/modes.h"

namespace vqqr {
namespace {

constexpr uint8_t kPadCodewords[2] = {0xEC, 0x11};

// Bits a count field written at its widest width loses at version v; none
// for a field that is no count field of a mode.
int CountWidthReduction(int32_t indicator, int version) {
    const ModeInfo *m = FindIndicator(indicator);
    return m == nullptr ? 0 : CountBits(*m, kVersionAuto) - CountBits(*m, version);
}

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
// Every field value fits its width.
void PackCodewords(const QREncodeParams &params, SymbolWorkspace &ws) {
#if defined(__i386__)
    // A 32-bit build writes two bytes at a time, so that the bits not yet
    // written fit one register: under 16, and under 32 with the next field.
    uint32_t acc = 0;  // the bits not yet written, in its low `pending` bits
    int pending = 0;
    int32_t count = 0;
    for (int32_t f = 0; f < ws.fieldCount; ++f) {
        // Two byte fields (a byte segment's data) as one of 16 bits.
        if (f + 1 < ws.fieldCount && ws.fieldBits[f] == 8 && ws.fieldBits[f + 1] == 8) {
            acc = (acc << 16) | static_cast<uint32_t>(ws.fieldValue[f]) << 8 |
                  static_cast<uint32_t>(ws.fieldValue[f + 1]);
            const uint32_t pair = acc >> pending;
            ws.codewords[count] = static_cast<uint8_t>(pair >> 8);
            ws.codewords[count + 1] = static_cast<uint8_t>(pair);
            count += 2;
            ++f;
            continue;
        }
        acc = (acc << ws.fieldBits[f]) | static_cast<uint32_t>(ws.fieldValue[f]);
        pending += ws.fieldBits[f];
        if (pending >= 16) {
            pending -= 16;
            const uint32_t pair = acc >> pending;
            ws.codewords[count] = static_cast<uint8_t>(pair >> 8);
            ws.codewords[count + 1] = static_cast<uint8_t>(pair);
            count += 2;
        }
    }
#else
    uint64_t acc = 0;  // the bits not yet written, in its low `pending` bits (under 48)
    int pending = 0;
    int32_t count = 0;
    for (int32_t f = 0; f < ws.fieldCount; ++f) {
        // Four byte fields (a byte segment's data) as one of 32 bits.
        uint32_t widths = 0;
        if (f + 3 < ws.fieldCount) std::memcpy(&widths, ws.fieldBits + f, sizeof widths);
        if (widths == 0x08080808u) {
            const auto value = [&](int32_t i) { return static_cast<uint32_t>(ws.fieldValue[f + i]); };
            acc = (acc << 32) | value(0) << 24 | value(1) << 16 | value(2) << 8 | value(3);
            const auto word = static_cast<uint32_t>(acc >> pending);
            ws.codewords[count] = static_cast<uint8_t>(word >> 24);
            ws.codewords[count + 1] = static_cast<uint8_t>(word >> 16);
            ws.codewords[count + 2] = static_cast<uint8_t>(word >> 8);
            ws.codewords[count + 3] = static_cast<uint8_t>(word);
            count += 4;
            f += 3;
            continue;
        }
        acc = (acc << ws.fieldBits[f]) | static_cast<uint32_t>(ws.fieldValue[f]);
        pending += ws.fieldBits[f];
        if (pending >= 32) {
            pending -= 32;
            const auto word = static_cast<uint32_t>(acc >> pending);
            ws.codewords[count] = static_cast<uint8_t>(word >> 24);
            ws.codewords[count + 1] = static_cast<uint8_t>(word >> 16);
            ws.codewords[count + 2] = static_cast<uint8_t>(word >> 8);
            ws.codewords[count + 3] = static_cast<uint8_t>(word);
            count += 4;
        }
    }
#endif
    while (pending >= 8) {
        pending -= 8;
        ws.codewords[count++] = static_cast<uint8_t>(acc >> pending);
    }
    if (pending > 0) ws.codewords[count++] = static_cast<uint8_t>(acc << (8 - pending));
    const int32_t dataCodewords = kDataCapacityBits[params.ecLevel][params.version] / 8;
    for (int32_t i = count, k = 0; i < dataCodewords; ++i, k ^= 1) ws.codewords[i] = kPadCodewords[k];
    ws.codewordCount = dataCodewords;
}

}  // namespace vqqr
