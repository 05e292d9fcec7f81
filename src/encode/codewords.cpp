#include "encode/encode.h"
#include "encode/modes.h"

#include <cstring>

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
void PackCodewords(const QREncodeParams &params, SymbolWorkspace &ws) {
    std::memset(ws.codewords, 0, sizeof ws.codewords);
    ws.codewordCount = 0;
    uint32_t acc = 0;  // bits of the byte being filled
    int free = 8;
    for (int32_t f = 0; f < ws.fieldCount; ++f) {
        uint32_t value = static_cast<uint32_t>(ws.fieldValue[f]);
        int width = ws.fieldBits[f];
        while (width >= free) {
            width -= free;
            acc = (acc << free) | (value >> width);
            ws.codewords[ws.codewordCount++] = static_cast<uint8_t>(acc);
            value &= (1u << width) - 1;
            acc = 0;
            free = 8;
        }
        acc = (acc << width) | value;
        free -= width;
    }
    if (free < 8) {
        ws.codewords[ws.codewordCount] = static_cast<uint8_t>(acc << free);
    } else {
        --ws.codewordCount;
    }
    const int32_t dataCodewords = kDataCapacityBits[params.ecLevel][params.version] / 8;
    for (int32_t i = ws.codewordCount + 1, k = 0; i < dataCodewords; ++i, k ^= 1) {
        ws.codewords[i] = kPadCodewords[k];
    }
    ws.codewordCount = dataCodewords;
}

}  // namespace vqqr
