#include <bit>
#include <cstring>

#include "core/bits.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr {
namespace {

using Line = uint64_t[kLineWords];

// Bits from..to of a line set (or cleared), from <= to.
void SetBits(Line &line, int from, int to, bool set = true) {
    for (int w = from / 64; w <= to / 64; ++w) {
        const int low = from > w * 64 ? from - w * 64 : 0;
        const int high = to < w * 64 + 63 ? to - w * 64 : 63;
        const uint64_t bits = (~uint64_t{0} >> (63 - high)) & (~uint64_t{0} << low);
        line[w] = set ? line[w] | bits : line[w] & ~bits;
    }
}

// The cells x0..x1 by y0..y1 of column lines.
void SetRect(Line *columns, int x0, int y0, int x1, int y1, bool set = true) {
    for (int x = x0; x <= x1; ++x) SetBits(columns[x], y0, y1, set);
}

void SetCell(Line *columns, CellPosition c) { columns[c.x][c.y / 64] |= uint64_t{1} << (c.y % 64); }

// The function patterns and the reserved format and version areas as
// DrawFunctionPatterns draws them, in column lines: `function` marks their
// cells, `dark` those of them drawn dark (the reserved areas included).
void DrawFunctionPlanes(int version, Line *function, Line *dark) {
    const int s = SymbolSide(version);
    std::memset(function, 0, sizeof(Line) * static_cast<size_t>(s));
    std::memset(dark, 0, sizeof(Line) * static_cast<size_t>(s));
    const auto finder = [&](int left, int top) {
        SetRect(dark, left, top, left + 6, top + 6);
        SetRect(dark, left + 1, top + 1, left + 5, top + 5, false);
        SetRect(dark, left + 2, top + 2, left + 4, top + 4);
    };
    // Each finder with its separator.
    SetRect(function, 0, 0, 7, 7);
    SetRect(function, s - 8, 0, s - 1, 7);
    SetRect(function, 0, s - 8, 7, s - 1);
    finder(0, 0);
    finder(s - 7, 0);
    finder(0, s - 7);
    SetRect(function, 6, 8, 6, s - 9);
    SetRect(function, 8, 6, s - 9, 6);
    for (int i = 8; i <= s - 9; i += 2) {
        SetCell(dark, {6, i});
        SetCell(dark, {i, 6});
    }
    const int n = AlignmentCentreCount(version);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if ((i == 0 && j == 0) || (i == n - 1 && j == 0) || (i == 0 && j == n - 1)) continue;
            const int cx = static_cast<int>(kAlignmentCentres[version - 2][j]);
            const int cy = static_cast<int>(kAlignmentCentres[version - 2][i]);
            SetRect(function, cx - 2, cy - 2, cx + 2, cy + 2);
            SetRect(dark, cx - 2, cy - 2, cx + 2, cy + 2);
            SetRect(dark, cx - 1, cy - 1, cx + 1, cy + 1, false);
            SetCell(dark, {cx, cy});
        }
    }
    const auto reserve = [&](CellPosition c) {
        SetCell(function, c);
        SetCell(dark, c);
    };
    for (int b = 0; b < kFormatBitCount; ++b) {
        reserve(kFormatFirstCopy[b]);
        reserve(FormatSecondCopy(b, s));
    }
    reserve(DarkModule(s));
    if (version >= 7) {
        for (int i = 0; i < kVersionBitCount; ++i) {
            reserve(VersionTopRight(i, s));
            reserve(VersionBottomLeft(i, s));
        }
    }
}

// The bit sequence: the codewords most significant bit first, then zeros
// (the remainder bits and past them). Takes 1..64 bits at a time.
class BitReader {
public:
    // `bytes` holds `count` codewords followed by 9 zero bytes.
    BitReader(const uint8_t *bytes, int32_t count) : bytes_(bytes), bits_(8 * static_cast<uint64_t>(count)) {}

    // The next n bits, the first as the most significant of the n.
    uint64_t Take(int n) {
        uint64_t v = 0;
        if (position_ < bits_) {
            const uint64_t byte = position_ / 8;
            for (int k = 0; k < 8; ++k) v = v << 8 | bytes_[byte + static_cast<uint64_t>(k)];
            const unsigned offset = static_cast<unsigned>(position_ % 8);
            if (offset != 0) v = v << offset | bytes_[byte + 8] >> (8 - offset);
        }
        position_ += static_cast<uint64_t>(n);
        return n == 64 ? v : v >> (64 - n);
    }

private:
    const uint8_t *bytes_;
    uint64_t bits_;
    uint64_t position_ = 0;
};

// Bit t of the result is bit 2t (Even) or 2t + 1 (Odd) of x.
uint64_t EvenBits(uint64_t x) {
    x &= 0x5555555555555555ull;
    x = (x | x >> 1) & 0x3333333333333333ull;
    x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return (x | x >> 16) & 0x00000000FFFFFFFFull;
}
uint64_t OddBits(uint64_t x) { return EvenBits(x >> 1); }

// Bit t of x (t < 32) at bit 2t.
uint64_t Spread(uint64_t x) {
    x &= 0x00000000FFFFFFFFull;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x << 2) & 0x3333333333333333ull;
    return (x | x << 1) & 0x5555555555555555ull;
}

// The low bits of v, lowest first, into the set bits of mask, lowest first.
uint64_t Deposit(uint64_t v, uint64_t mask) {
    uint64_t out = 0;
    for (uint64_t bit = 1; mask != 0; bit <<= 1) {
        const uint64_t lowest = mask & (0 - mask);
        if (v & bit) out |= lowest;
        mask ^= lowest;
    }
    return out;
}

// 32 bits of a column line from row `base` on; rows below 0 and past the
// line read as clear.
uint64_t Rows32(const Line &line, int base) {
    if (base < 0) return (line[0] << -base) & 0xFFFFFFFFull;
    const int w = base / 64;
    const int offset = base % 64;
    uint64_t v = line[w] >> offset;
    if (offset > 32 && w + 1 < kLineWords) v |= line[w + 1] << (64 - offset);
    return v & 0xFFFFFFFFull;
}

// ORs 32 bits into a column line from row `base` on, those below row 0 dropped.
void OrRows32(Line &line, int base, uint64_t v) {
    if (base < 0) {
        line[0] |= v >> -base;
        return;
    }
    const int w = base / 64;
    const int offset = base % 64;
    line[w] |= v << offset;
    if (offset > 32 && w + 1 < kLineWords) line[w + 1] |= v >> (64 - offset);
}

// Walks the column pairs as PlaceCodewordBits does, 32 rows of a pair at a
// time: in walk order the right cell of each row before its left, so that
// walk position j of the 64 is bit 63 - j of `free` (the free cells of the
// stretch) and of what the bits give; the bits of the sequence go to the set
// bits of `free` in that order. Dark bits are ORed into `dark`.
void PlacePlanes(int version, const Line *free, Line *dark, BitReader &bits) {
    const int s = SymbolSide(version);
    bool upwards = true;
    for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards) {
        if (right == 6) right = 5;
        const int left = right - 1;
        for (int done = 0; done < s; done += 32) {
            // Upwards, walk row i is row top - i, at bit 31 - i from `base`;
            // downwards row base + i, reversed.
            const int base = upwards ? s - 1 - done - 31 : done;
            uint64_t r = Rows32(free[right], base);
            uint64_t l = Rows32(free[left], base);
            if (!upwards) {
                r = ReverseBits(r) >> 32;
                l = ReverseBits(l) >> 32;
            }
            const uint64_t pair = Spread(r) << 1 | Spread(l);
            if (pair == 0) continue;
            const int count = std::popcount(pair);
            const uint64_t v = bits.Take(count);
            uint64_t placed;
            if (pair == ~uint64_t{0}) {
                placed = v;
            } else if (pair == ~uint64_t{0} << (64 - count)) {
                placed = v << (64 - count);
            } else {
                placed = Deposit(v, pair);
            }
            uint64_t darkRight = OddBits(placed);
            uint64_t darkLeft = EvenBits(placed);
            if (!upwards) {
                darkRight = ReverseBits(darkRight) >> 32;
                darkLeft = ReverseBits(darkLeft) >> 32;
            }
            OrRows32(dark[right], base, darkRight);
            OrRows32(dark[left], base, darkLeft);
        }
    }
}

// For each mask and row modulo 12, the columns of the row where the mask's
// condition holds.
struct MaskRows {
    uint64_t cells[8][kMaskPeriod][kLineWords];
};

constexpr MaskRows BuildMaskRows() {
    MaskRows t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int i = 0; i < kMaskPeriod; ++i) {
            for (int j = 0; j < 64 * kLineWords; ++j) {
                if (MaskCondition(mask, i, j)) t.cells[mask][i][j / 64] |= uint64_t{1} << (j % 64);
            }
        }
    }
    return t;
}

constexpr MaskRows kMaskRows = BuildMaskRows();

void SetRowCell(PackedRegion &region, CellPosition c, bool dark) {
    uint64_t &word = region.rows[c.y][c.x / 64];
    const uint64_t bit = uint64_t{1} << (c.x % 64);
    word = dark ? word | bit : word & ~bit;
}

}  // namespace

ResultCode BuildModulePlanes(QREncodeParams &params, SymbolWorkspace &ws, CpuPath path) {
    const int version = params.version;
    const int s = SymbolSide(version);
    PackedRegion &dark = ws.darkCells;
    PackedRegion &free = ws.maskableCells;
    dark.n = free.n = s;
    DrawFunctionPlanes(version, free.columns, dark.columns);
    Line inside{};
    SetBits(inside, 0, s - 1);
    for (int x = 0; x < s; ++x) {
        for (int w = 0; w < kLineWords; ++w) free.columns[x][w] = ~free.columns[x][w] & inside[w];
    }

    // The reader may look 8 bytes past the codewords.
    std::memset(ws.codewords + ws.codewordCount, 0, 9);
    BitReader bits(ws.codewords, ws.codewordCount);
    PlacePlanes(version, free.columns, dark.columns, bits);
    TransposeBitLines(dark.columns, dark.rows, s);
    TransposeBitLines(free.columns, free.rows, s);

    if (params.maskPattern > 7) {
        int32_t score[8];
        ScoreMaskCandidates(ws, version, params.ecLevel, path, score);
        params.maskPattern = 0;
        for (uint16_t k = 1; k < 8; ++k) {
            if (score[params.maskPattern] > score[k]) params.maskPattern = k;
        }
    }
    for (int y = 0; y < s; ++y) {
        const uint64_t *condition = kMaskRows.cells[params.maskPattern][y % kMaskPeriod];
        for (int w = 0; w < kLineWords; ++w) dark.rows[y][w] ^= free.rows[y][w] & condition[w];
    }
    const uint32_t format = kFormatBits[params.maskPattern + 8 * params.ecLevel];
    for (int b = 0; b < kFormatBitCount; ++b) {
        const bool bit = (format >> b) & 1;
        SetRowCell(dark, kFormatFirstCopy[b], bit);
        SetRowCell(dark, FormatSecondCopy(b, s), bit);
    }
    SetRowCell(dark, DarkModule(s), true);
    if (version >= 7) {
        for (int i = 0; i < kVersionBitCount; ++i) {
            const bool bit = (kVersionBits[version] >> i) & 1;
            SetRowCell(dark, VersionTopRight(i, s), bit);
            SetRowCell(dark, VersionBottomLeft(i, s), bit);
        }
    }
    return kResultOk;
}

}  // namespace vqqr
