#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

namespace vqqr {
namespace {

// ISO/IEC 18004 Table 10: the mask conditions, i the row and j the column.
constexpr bool MaskCondition(uint32_t mask, int i, int j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

// Every condition repeats every 12 rows and every 12 columns.
constexpr int kMaskPeriod = 12;

struct MaskTiles {
    uint8_t flip[8][kMaskPeriod][kMaskPeriod];  // [mask][column][row]: 0xFF where it holds
};

constexpr MaskTiles BuildMaskTiles() {
    MaskTiles t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int j = 0; j < kMaskPeriod; ++j) {
            for (int i = 0; i < kMaskPeriod; ++i) t.flip[mask][j][i] = MaskCondition(mask, i, j) ? 0xFF : 0;
        }
    }
    return t;
}

constexpr MaskTiles kMaskTiles = BuildMaskTiles();

// For each mask and column modulo 12, the rows where the condition holds as
// the bits of a line.
struct MaskColumnBits {
    uint64_t words[8][kMaskPeriod][kLineWords];
};

constexpr MaskColumnBits BuildMaskColumnBits() {
    MaskColumnBits t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int j = 0; j < kMaskPeriod; ++j) {
            for (int i = 0; i < 64 * kLineWords; ++i) {
                if (MaskCondition(mask, i, j)) t.words[mask][j][i / 64] |= uint64_t{1} << (i % 64);
            }
        }
    }
    return t;
}

constexpr MaskColumnBits kMaskColumnBits = BuildMaskColumnBits();

}  // namespace

void ApplyMask(uint8_t *matrix, int n, uint32_t mask) {
    if (mask > 7) return;
    for (int x = 0; x < n; ++x) {
        const uint8_t *flip = kMaskTiles.flip[mask][x % kMaskPeriod];
        uint8_t *column = Column(matrix, x);
        for (int y = 0, i = 0; y < n; ++y, i = i + 1 == kMaskPeriod ? 0 : i + 1) {
            const uint8_t cell = column[y];
            const uint8_t maskable = (cell == kModuleDark) | (cell == kModuleLight);
            column[y] = cell ^ (flip[i] & static_cast<uint8_t>(-maskable));
        }
    }
}

void PackMaskedCandidate(const uint8_t *matrix, int n, uint32_t mask, PackedRegion &region) {
    region.n = n;
    for (int x = 0; x < n; ++x) {
        const uint8_t *column = Column(matrix, x);
        const uint64_t *condition = kMaskColumnBits.words[mask][x % kMaskPeriod];
        for (int w = 0; w < kLineWords; ++w) {
            uint64_t dark = 0;
            uint64_t maskable = 0;
            for (int b = 0; b < 64 && w * 64 + b < n; ++b) {
                const uint8_t cell = column[w * 64 + b];
                dark |= static_cast<uint64_t>(cell <= 128) << b;
                maskable |= static_cast<uint64_t>((cell == kModuleDark) | (cell == kModuleLight)) << b;
            }
            region.columns[x][w] = dark ^ (maskable & condition[w]);
        }
    }
    TransposeLines(region);
}

void NormalizeMatrix(uint8_t *matrix, int n) {
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            uint8_t &cell = Cell(matrix, x, y);
            cell = static_cast<uint8_t>(-(cell > 128));
        }
    }
}

// Candidate k is taken before the format and version bits of mask k are
// drawn into the working matrix, so it is scored with the reserved value 10
// there (k = 0) or with the bits of mask k - 1, masked like data (k >= 1).
void ScoreMasks(QREncodeParams &params, SymbolWorkspace &ws, int32_t score[8]) {
    const int s = SymbolSide(params.version);
    PackedRegion candidate;
    for (uint16_t k = 0; k < 8; ++k) {
        PackMaskedCandidate(ws.matrix, s, k, candidate);
        params.maskPattern = k;
        DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
        if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
        score[k] = PenaltyScore(candidate);
    }
}

// Of equal scores the lower mask wins.
void SelectAndApplyMask(QREncodeParams &params, SymbolWorkspace &ws) {
    if (params.maskPattern > 7) {
        int32_t score[8];
        ScoreMasks(params, ws, score);
        params.maskPattern = 0;
        for (uint16_t k = 1; k < 8; ++k) {
            if (score[params.maskPattern] > score[k]) params.maskPattern = k;
        }
    }
    const int s = SymbolSide(params.version);
    ApplyMask(ws.matrix, s, params.maskPattern);
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
    NormalizeMatrix(ws.matrix, s);
}

}  // namespace vqqr
