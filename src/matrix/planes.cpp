#include <bit>
#include <cstring>

#include "core/bits.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr {
namespace {

using Line = uint64_t[kLineWords];

// Bits from..to of a line, from <= to.
constexpr Line &SetBits(Line &line, int from, int to) {
    for (int w = from / 64; w <= to / 64; ++w) {
        const int low = from > w * 64 ? from - w * 64 : 0;
        const int high = to < w * 64 + 63 ? to - w * 64 : 63;
        line[w] |= (~uint64_t{0} >> (63 - high)) & (~uint64_t{0} << low);
    }
    return line;
}

// The line moved k cells along (bit i to bit i + k), -2 <= k <= 2.
constexpr void Moved(const Line &line, int k, Line &out) {
    for (int w = 0; w < kLineWords; ++w) {
        if (k >= 0) {
            out[w] = line[w] << k | (w > 0 && k > 0 ? line[w - 1] >> (64 - k) : 0);
        } else {
            out[w] = line[w] >> -k | (w + 1 < kLineWords ? line[w + 1] << (64 + k) : 0);
        }
    }
}

constexpr void Or(Line &into, const Line &bits) {
    for (int w = 0; w < kLineWords; ++w) into[w] |= bits[w];
}

constexpr void SetCell(Line *columns, CellPosition c) { columns[c.x][c.y / 64] |= uint64_t{1} << (c.y % 64); }

// Rows top..top + 6 of a finder's columns 0..6, bit 0 the top row.
constexpr uint64_t kFinderColumns[7] = {0x7F, 0x41, 0x5D, 0x5D, 0x5D, 0x41, 0x7F};

// The function patterns and the reserved format and version areas as
// DrawFunctionPatterns draws them, in column lines: `function` marks their
// cells, `dark` those of them drawn dark (the reserved areas included).
// Alignment patterns are drawn last of the patterns, over the timing pattern.
constexpr void DrawFunctionPlanes(int version, Line *function, Line *dark) {
    const int s = SymbolSide(version);
    for (int x = 0; x < s; ++x) {
        for (int w = 0; w < kLineWords; ++w) function[x][w] = dark[x][w] = 0;
    }
    // The finders with their separators: rows 0..7 at both top corners, rows
    // s - 8 .. s - 1 at the bottom-left one.
    Line bottom{};
    SetBits(bottom, s - 8, s - 1);
    for (int c = 0; c < 8; ++c) {
        function[c][0] |= 0xFF;
        function[s - 8 + c][0] |= 0xFF;
        Or(function[c], bottom);
    }
    for (int c = 0; c < 7; ++c) {
        dark[c][0] |= kFinderColumns[c];
        dark[s - 7 + c][0] |= kFinderColumns[c];
        const int top = s - 7;
        dark[c][top / 64] |= kFinderColumns[c] << (top % 64);
        if (top % 64 > 57) dark[c][top / 64 + 1] |= kFinderColumns[c] >> (64 - top % 64);
    }
    // Timing: column 6 and row 6 from 8 to s - 9, dark at even positions.
    Line timing{};
    SetBits(timing, 8, s - 9);
    Or(function[6], timing);
    for (int w = 0; w < kLineWords; ++w) dark[6][w] |= timing[w] & 0x5555555555555555ull;
    for (int x = 8; x <= s - 9; ++x) {
        function[x][0] |= uint64_t{1} << 6;
        dark[x][0] |= static_cast<uint64_t>(x % 2 == 0) << 6;
    }
    // Alignment patterns, a column of centres at a time: the rows of the
    // centres drawn in that column, skipping the three inside the finders.
    const int n = AlignmentCentreCount(version);
    for (int j = 0; j < n; ++j) {
        Line centres{};
        for (int i = 0; i < n; ++i) {
            if (AlignmentCentreInFinder(i, j, n)) continue;
            const uint32_t cy = kAlignmentCentres[version - 2][i];
            centres[cy / 64] |= uint64_t{1} << (cy % 64);
        }
        Line moved[5];
        for (int k = -2; k <= 2; ++k) Moved(centres, k, moved[k + 2]);
        Line area{}, ends{};
        for (const Line &m : moved) Or(area, m);
        Or(ends, moved[0]);
        Or(ends, moved[4]);
        Line middle{};
        Or(middle, ends);
        Or(middle, centres);
        const Line *columnDark[5] = {&area, &ends, &middle, &ends, &area};
        const int cx = static_cast<int>(kAlignmentCentres[version - 2][j]);
        for (int c = 0; c < 5; ++c) {
            Line &f = function[cx - 2 + c];
            Line &d = dark[cx - 2 + c];
            for (int w = 0; w < kLineWords; ++w) {
                f[w] |= area[w];
                d[w] = (d[w] & ~area[w]) | (*columnDark[c])[w];
            }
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

// The free cells and the dark function cells of the versions whose column
// lines take one word, drawn once by DrawFunctionPlanes.
constexpr int kTabledVersions = 11;
static_assert(SymbolSide(kTabledVersions) <= 64 && SymbolSide(kTabledVersions + 1) > 64);

struct OneWordPlanes {
    uint64_t free[kTabledVersions][SymbolSide(kTabledVersions)];
    uint64_t dark[kTabledVersions][SymbolSide(kTabledVersions)];
};

constexpr OneWordPlanes BuildOneWordPlanes() {
    OneWordPlanes t{};
    for (int v = 1; v <= kTabledVersions; ++v) {
        Line function[SymbolSide(kTabledVersions)]{};
        Line dark[SymbolSide(kTabledVersions)]{};
        DrawFunctionPlanes(v, function, dark);
        const int s = SymbolSide(v);
        for (int x = 0; x < s; ++x) {
            t.free[v - 1][x] = ~function[x][0] & (~uint64_t{0} >> (64 - s));
            t.dark[v - 1][x] = dark[x][0];
        }
    }
    return t;
}

constexpr OneWordPlanes kOneWordPlanes = BuildOneWordPlanes();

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
            std::memcpy(&v, bytes_ + byte, sizeof v);
            v = BigEndian(v);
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

#if defined(__i386__)
// 32-bit builds keep a word in two registers: the helpers below work on each
// half in one register, with no shift that crosses the halves.

// Bit t of the result is bit 2t of x, t < 16.
uint32_t EvenBits32(uint32_t x) {
    x &= 0x55555555u;
    x = (x | x >> 1) & 0x33333333u;
    x = (x | x >> 2) & 0x0F0F0F0Fu;
    x = (x | x >> 4) & 0x00FF00FFu;
    return (x | x >> 8) & 0x0000FFFFu;
}

// Bit t of x (t < 16) at bit 2t.
uint32_t Spread32(uint32_t x) {
    x &= 0x0000FFFFu;
    x = (x | x << 8) & 0x00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0Fu;
    x = (x | x << 2) & 0x33333333u;
    return (x | x << 1) & 0x55555555u;
}

int CountBits32(uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((x * 0x01010101u) >> 24);
}

uint32_t Deposit32(uint32_t v, uint32_t mask) {
    uint32_t out = 0;
    while (mask != 0) {
        const int start = std::countr_zero(mask);
        const int length = std::countr_one(mask >> start);
        const uint32_t run = length == 32 ? ~uint32_t{0} : (uint32_t{1} << length) - 1;
        out |= (v & run) << start;
        v = length == 32 ? 0 : v >> length;
        mask &= ~(run << start);
    }
    return out;
}
#endif

// Bit t of the result is bit 2t (Even) or 2t + 1 (Odd) of x.
uint64_t EvenBits(uint64_t x) {
#if defined(__i386__)
    const uint32_t high = EvenBits32(static_cast<uint32_t>(x >> 32));
    return EvenBits32(static_cast<uint32_t>(x)) | static_cast<uint64_t>(high) << 16;
#else
    x &= 0x5555555555555555ull;
    x = (x | x >> 1) & 0x3333333333333333ull;
    x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return (x | x >> 16) & 0x00000000FFFFFFFFull;
#endif
}
uint64_t OddBits(uint64_t x) { return EvenBits(x >> 1); }

// Bit t of x (t < 32) at bit 2t.
uint64_t Spread(uint64_t x) {
#if defined(__i386__)
    const uint32_t high = Spread32(static_cast<uint32_t>(x >> 16));
    return Spread32(static_cast<uint32_t>(x)) | static_cast<uint64_t>(high) << 32;
#else
    x &= 0x00000000FFFFFFFFull;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x << 2) & 0x3333333333333333ull;
    return (x | x << 1) & 0x5555555555555555ull;
#endif
}

// The low bits of v, lowest first, into the set bits of mask, lowest first:
// a run of neighbouring set bits at a time.
uint64_t Deposit(uint64_t v, uint64_t mask) {
#if defined(__i386__)
    const auto low = static_cast<uint32_t>(mask);
    const uint32_t outLow = Deposit32(static_cast<uint32_t>(v), low);
    const auto high = static_cast<uint32_t>(mask >> 32);
    const uint32_t outHigh = Deposit32(static_cast<uint32_t>(v >> CountBits32(low)), high);
    return outLow | static_cast<uint64_t>(outHigh) << 32;
#else
    uint64_t out = 0;
    while (mask != 0) {
        const int start = std::countr_zero(mask);
        const int length = std::countr_one(mask >> start);
        const uint64_t run = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
        out |= (v & run) << start;
        v = length == 64 ? 0 : v >> length;
        mask &= ~(run << start);
    }
    return out;
#endif
}

// Set bits of a word, without a call where the compiler has no instruction.
int CountBits(uint64_t x) {
#if defined(__i386__)
    return CountBits32(static_cast<uint32_t>(x)) + CountBits32(static_cast<uint32_t>(x >> 32));
#else
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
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
            uint64_t placed;
            if ((r & l) == 0xFFFFFFFFull) {
                // 32 rows, every cell free: the next 64 bits as they come.
                placed = bits.Take(64);
            } else {
                if (!upwards) {
                    r = ReverseBits(r) >> 32;
                    l = ReverseBits(l) >> 32;
                }
                const uint64_t pair = Spread(r) << 1 | Spread(l);
                if (pair == 0) continue;
                const int count = CountBits(pair);
                const uint64_t v = bits.Take(count);
                placed = pair == ~uint64_t{0} << (64 - count) ? v << (64 - count) : Deposit(v, pair);
            }
            // Downwards, the walk position j goes to bit j, so that the right
            // cell of row base + i is bit 2i and the left one bit 2i + 1.
            uint64_t darkRight, darkLeft;
            if (upwards) {
                darkRight = OddBits(placed);
                darkLeft = EvenBits(placed);
            } else {
                placed = ReverseBits(placed);
                darkRight = EvenBits(placed);
                darkLeft = OddBits(placed);
            }
            OrRows32(dark[right], base, darkRight);
            OrRows32(dark[left], base, darkLeft);
        }
    }
}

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
    if (version <= kTabledVersions) {
        for (int x = 0; x < s; ++x) {
            free.columns[x][0] = kOneWordPlanes.free[version - 1][x];
            dark.columns[x][0] = kOneWordPlanes.dark[version - 1][x];
            for (int w = 1; w < kLineWords; ++w) free.columns[x][w] = dark.columns[x][w] = 0;
        }
    } else {
        DrawFunctionPlanes(version, free.columns, dark.columns);
        Line inside{};
        SetBits(inside, 0, s - 1);
        for (int x = 0; x < s; ++x) {
            for (int w = 0; w < kLineWords; ++w) free.columns[x][w] = ~free.columns[x][w] & inside[w];
        }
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
        params.maskPattern = LowestScoringMask(score);
    }
    for (int y = 0; y < s; ++y) {
        const uint64_t (&condition)[kLineWords][kCandidates] = kConditionLanes.rows[y % kMaskPeriod];
        for (int w = 0; w < kLineWords; ++w) dark.rows[y][w] ^= free.rows[y][w] & condition[w][params.maskPattern];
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
