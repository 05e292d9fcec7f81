#include "matrix/planes.h"

#include <array>
#include <cstring>

#include "core/bits.h"
#include "core/cpu.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr {
namespace lines {
namespace {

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
    // The format and version areas and the dark module, reserved dark.
    CellPosition cells[kMaxInfoCells]{};
    const int count = InfoCells(version, cells);
    for (int i = 0; i < count; ++i) {
        SetCell(function, cells[i]);
        SetCell(dark, cells[i]);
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

// The function patterns and reserved areas lie symmetric about the main
// diagonal (the finders, timing lines, alignment centres, format copies with
// the dark module, and the two version blocks each map onto the other), so
// the free cells' rows are their columns: row y of the free cells is column
// y, with no transpose.
constexpr bool FreeCellsAreSymmetric() {
    for (int v = 1; v <= kMaxVersion; ++v) {
        Line function[kMatrixSide]{};
        Line dark[kMatrixSide]{};
        DrawFunctionPlanes(v, function, dark);
        const int s = SymbolSide(v);
        for (int x = 0; x < s; ++x) {
            for (int y = 0; y < x; ++y) {
                if (((function[x][y / 64] >> (y % 64)) & 1) != ((function[y][x / 64] >> (x % 64)) & 1)) return false;
            }
        }
    }
    return true;
}
static_assert(FreeCellsAreSymmetric());

#if !VQ_SSE2
// The cells of every stretch of the walk of each version whose lines take
// one word, in walk order, from the free cells of kOneWordPlanes: at most
// 30 column pairs (61 rows) of two stretches, four in 32-bit builds.
using WalkStretch = Stretch<WalkWord>;
constexpr int kMaxTabledStretches =
    (SymbolSide(kTabledVersions) - 1) / 2 * ((SymbolSide(kTabledVersions) + WalkStretch::kRows - 1) / WalkStretch::kRows);

struct TabledWalks {
    StretchCells<WalkWord> of[kTabledVersions][kMaxTabledStretches];
};

constexpr TabledWalks BuildTabledWalks() {
    using Ops = PlainBitOps<WalkWord>;
    TabledWalks t{};
    for (int v = 1; v <= kTabledVersions; ++v) {
        const uint64_t *free = kOneWordPlanes.free[v - 1];
        const int s = SymbolSide(v);
        const int stretches = (s + WalkStretch::kRows - 1) / WalkStretch::kRows;
        int entry = 0;
        bool upwards = true;
        for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards) {
            if (right == 6) right = 5;
            for (int i = 0; i < stretches; ++i) {
                const int k = upwards ? stretches - 1 - i : i;
                const auto rows = [k](uint64_t line) {
                    return static_cast<WalkWord>(static_cast<WalkWord>(line >> (k * WalkStretch::kRows)) &
                                                 WalkStretch::kAllRows);
                };
                const WalkWord r = rows(free[right]);
                const WalkWord l = rows(free[right - 1]);
                StretchCells<WalkWord> &e = t.of[v - 1][entry++];
                if ((r & l) == WalkStretch::kAllRows) {
                    e.cells = static_cast<WalkWord>(~WalkWord{0});
                    e.count = WalkStretch::kBits;
                } else {
                    e.cells = upwards ? static_cast<WalkWord>(Ops::Spread(r) << 1 | Ops::Spread(l))
                                      : static_cast<WalkWord>(Ops::Spread(l) << 1 | Ops::Spread(r));
                    e.count = static_cast<uint8_t>(Ops::CountBits(e.cells));
                }
            }
        }
    }
    return t;
}

constexpr TabledWalks kTabledWalks = BuildTabledWalks();
#endif

// The strips of every version (StripPlan, planes.h), drawn from the
// function patterns: 1,960 strips, most with one gap (the timing row), a
// few more beside the alignment patterns and the finders, and the pieces of
// the strips with one-cell rows.
constexpr int StripsBefore(int version) {
    int n = 0;
    for (int v = 1; v < version; ++v) n += (SymbolSide(v) - 1) / 2;
    return n;
}
constexpr int kStripTotal = StripsBefore(kMaxVersion + 1);

// The 64 bits of a line from bit y on, zeros past the line.
constexpr uint64_t LineBitsAt(const Line &line, int y) {
    const int w = y / 64, b = y % 64;
    const uint64_t next = w + 1 < kLineWords && b != 0 ? line[w + 1] << (64 - b) : 0;
    return line[w] >> b | next;
}

struct StripCounts {
    int gaps = 0, pieces = 0;
    int gapsBefore[kMaxVersion + 2]{}, piecesBefore[kMaxVersion + 2]{};
};

// Fills `t` (when not null) and returns the counts of gaps and pieces.
template <typename Table>
constexpr StripCounts DrawStripPlans(Table *t) {
    StripCounts c;
    for (int v = 1; v <= kMaxVersion; ++v) {
        c.gapsBefore[v] = c.gaps;
        c.piecesBefore[v] = c.pieces;
        Line function[kMatrixSide]{};
        Line dark[kMatrixSide]{};
        DrawFunctionPlanes(v, function, dark);
        const int s = SymbolSide(v);
        Line inside{};
        SetBits(inside, 0, s - 1);
        int strip = StripsBefore(v);
        bool upwards = true;
        for (int right = s - 1; right >= 1; right -= 2, ++strip, upwards = !upwards) {
            if (right == 6) right = 5;
            Line free{};
            bool oneCell = false;
            int freeRows = 0, top = 0;
            for (int w = 0; w < kLineWords; ++w) {
                free[w] = ~(function[right][w] & function[right - 1][w]) & inside[w];
                oneCell |= ((function[right][w] ^ function[right - 1][w]) & inside[w]) != 0;
                freeRows += std::popcount(free[w]);
                if (free[w] != 0) top = 64 * w + 64 - std::countl_zero(free[w]);
            }
            StripPlan plan{static_cast<uint8_t>(freeRows), 0, 0};
            for (int y = 0; y < top;) {
                const int ones = std::countr_one(LineBitsAt(free, y));
                if (ones > 0) {
                    y += ones;
                    continue;
                }
                const int rows = std::countr_zero(LineBitsAt(free, y));
                if (t != nullptr) t->gap[c.gaps] = StripGap{static_cast<uint8_t>(y), static_cast<uint8_t>(rows)};
                ++c.gaps;
                ++plan.gaps;
                y += rows;
            }
            int lastCells = 0, lastRows = 0;
            for (int i = 0; oneCell && i < s; ++i) {
                const int y = upwards ? s - 1 - i : i;
                const auto isFree = [&](int x) { return ((function[x][y / 64] >> (y % 64)) & 1) == 0; };
                const int cells = (isFree(right) ? kRightCell : 0) | (isFree(right - 1) ? kLeftCell : 0);
                if (cells == 0) continue;
                if (cells == lastCells && (cells == kBothCells || lastRows < kMaxOneCellRows)) {
                    ++lastRows;
                    if (t != nullptr) ++t->piece[c.pieces - 1].rows;
                    continue;
                }
                if (t != nullptr) t->piece[c.pieces] = StripPiece{1, static_cast<StripCells>(cells)};
                lastCells = cells;
                lastRows = 1;
                ++c.pieces;
                ++plan.pieces;
            }
            if (t != nullptr) t->strip[strip] = plan;
        }
    }
    c.gapsBefore[kMaxVersion + 1] = c.gaps;
    c.piecesBefore[kMaxVersion + 1] = c.pieces;
    return c;
}

struct CountingTable {
    StripPlan strip[1];
    StripGap gap[1];
    StripPiece piece[1];
};
constexpr StripCounts kStripCounts = DrawStripPlans<CountingTable>(nullptr);

struct StripTable {
    StripPlan strip[kStripTotal];
    StripGap gap[kStripCounts.gaps];
    StripPiece piece[kStripCounts.pieces];
};

constexpr StripTable BuildStripTable() {
    StripTable t{};
    DrawStripPlans(&t);
    return t;
}
constexpr StripTable kStripTable = BuildStripTable();

// A gap moves the bits above it by its rows within the words of a line.
constexpr bool GapsAreShort() {
    for (const StripGap &g : kStripTable.gap) {
        if (g.rows == 0 || g.rows >= 64) return false;
    }
    return true;
}
static_assert(GapsAreShort());

#if VQ_SSE2
// Two 64-bit words into the lanes of a vector by loads of their own, so
// that a 32-bit build does not assemble them through the stack.
__m128i LoadPair(const uint64_t &low, const uint64_t &high) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&low))),
                                         reinterpret_cast<const double *>(&high)));
}

// The byte steps of PlaceWholeRowStrip in SSE2.
struct Sse2StripOps {
    static void ReverseBytes(Lanes &v) {
        __m128i x = _mm_shuffle_epi32((__m128i)v, 0x1B);
        x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
        v = (Lanes)(_mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)));
    }
    static void ReverseBitsOfBytes(Lanes &v) {
        v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
        v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
        v = (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
    }
    static void SplitBitsOfBytes(Lanes &v) {
        ExchangeBits<1>(v, 0x2222222222222222ull);
        ExchangeBits<2>(v, 0x0C0C0C0C0C0C0C0Cull);
    }
    static void SplitBytes(Lanes &v) {
        const __m128i x = (__m128i)v;
        v = (Lanes)(_mm_packus_epi16(_mm_and_si128(x, _mm_set1_epi16(0xFF)), _mm_srli_epi16(x, 8)));
    }
    static void OrIntoLines(const Lanes &v, const uint64_t &evenFree, const uint64_t &oddFree, uint64_t &even,
                            uint64_t &odd) {
        const __m128i lines = _mm_or_si128(LoadPair(even, odd), _mm_and_si128((__m128i)v, LoadPair(evenFree, oddFree)));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(&even), lines);
        _mm_storeh_pd(reinterpret_cast<double *>(&odd), _mm_castsi128_pd(lines));
    }
};
#endif

}  // namespace

const StripPlan *StripsOf(int version) { return kStripTable.strip + StripsBefore(version); }
const StripGap *StripGapsOf(int version) { return kStripTable.gap + kStripCounts.gapsBefore[version]; }
const StripPiece *StripPiecesOf(int version) { return kStripTable.piece + kStripCounts.piecesBefore[version]; }

namespace {

[[gnu::noinline]] void PlacePlanesOnBaseline(int version, const Line *free, Line *dark, const uint8_t *codewords) {
#if VQ_SSE2
    PlaceByStrips<Sse2StripOps>(version, free, dark, codewords);
#else
    const BitReader bits(codewords);
    if (version <= kTabledVersions) {
        return PlacePlanes<PlainBitOps<WalkWord>, WalkWord, true>(version, free, dark, bits,
                                                                   kTabledWalks.of[version - 1]);
    }
    PlacePlanes<PlainBitOps<WalkWord>>(version, free, dark, bits);
#endif
}

#if VQ_SSE2
// TransposeBitLines (core/bits.h), its plain twin, in 128-bit vectors that
// the lines are loaded into and stored from directly: a block built in
// memory and then loaded whole would wait for each of its stores.
void TransposeBySse2(const Line *columns, Line *rows, int n) {
    if (n <= 32) {
        using T = VectorTranspose<uint32_t, 4>;
        T::Vector v[T::kVectors];
        for (int i = 0; i < T::kVectors; ++i) {
            const auto line = [&](int x) { return x < n ? static_cast<int>(columns[x][0]) : 0; };
            v[i] = (T::Vector)_mm_setr_epi32(line(4 * i), line(4 * i + 1), line(4 * i + 2), line(4 * i + 3));
        }
        TransposeSteps<uint32_t>([&v]<int J>(uint32_t m) __attribute__((always_inline)) { T::Swap<J>(v, m); });
        for (int y = 0; y < n; ++y) {
            rows[y][0] = v[y / 4][y % 4];
            for (int w = 1; w < kLineWords; ++w) rows[y][w] = 0;
        }
        return;
    }
    using T = VectorTranspose<uint64_t, 2>;
    const int words = (n + 63) / 64;
    const uint64_t none = 0;
    for (int bx = 0; bx < words; ++bx) {
        for (int by = 0; by < words; ++by) {
            T::Vector v[T::kVectors];
            for (int i = 0; i < T::kVectors; ++i) {
                const int x = 64 * bx + 2 * i;
                v[i] = (T::Vector)LoadPair(x < n ? columns[x][by] : none, x + 1 < n ? columns[x + 1][by] : none);
            }
            TransposeSteps<uint64_t>([&v]<int J>(uint64_t m) __attribute__((always_inline)) { T::Swap<J>(v, m); });
            for (int i = 0; i < T::kVectors; ++i) {
                const int y = 64 * by + 2 * i;
                if (y < n) _mm_storel_epi64(reinterpret_cast<__m128i *>(&rows[y][bx]), (__m128i)v[i]);
                if (y + 1 < n) _mm_storeh_pd(reinterpret_cast<double *>(&rows[y + 1][bx]), _mm_castsi128_pd((__m128i)v[i]));
            }
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int w = words; w < kLineWords; ++w) rows[y][w] = 0;
    }
}
#endif

// The column lines into row lines, in the widest vectors of the baseline.
[[gnu::noinline]] void TransposeOnBaseline(const Line *columns, Line *rows, int n) {
#if VQ_SSE2
    TransposeBySse2(columns, rows, n);
#else
    TransposeBitLines<kLineWords>(columns, rows, n);
#endif
}

// The choosers of the walk and of the transpose.
// The walks by stretches read kReaderPadding bytes past the codewords, the
// walks by strips kStreamPadding; each body has only its own cleared (a
// wider store just before the stretch walk slowed the avx512 path's call at
// version 1 by a sixth).
void PlaceOn(CpuPath path, int version, const Line *free, Line *dark, uint8_t *codewords, int count) {
#if VQ_AVX512
    if (path == CpuPath::kAvx512) {
        std::memset(codewords + count, 0, kReaderPadding);
        return PlacePlanesOnAvx512(version, free, dark, BitReader(codewords));
    }
#endif
#if VQ_AVX2
    if (path == CpuPath::kAvx2) {
        std::memset(codewords + count, 0, kStreamPadding);
        return PlacePlanesOnAvx2(version, free, dark, codewords);
    }
#endif
    static_cast<void>(path);
    std::memset(codewords + count, 0, VQ_SSE2 ? kStreamPadding : kReaderPadding);
    PlacePlanesOnBaseline(version, free, dark, codewords);
}

void TransposeOn(CpuPath path, const Line *columns, Line *rows, int n) {
#if VQ_AVX512
    if (path == CpuPath::kAvx512) return TransposeOnAvx512(columns, rows, n);
#endif
#if VQ_AVX2
    if (path == CpuPath::kAvx2) return TransposeOnAvx2(columns, rows, n);
#endif
    static_cast<void>(path);
    TransposeOnBaseline(columns, rows, n);
}

// The format and version cells and the dark module lie dark and not free
// in the lines that DrawFunctionLines draws (DrawFunctionPlanes reserves
// them last), and so they come to DrawInfoLines: the tabled versions'.
constexpr bool InfoCellsAreReservedDark() {
    for (int v = 1; v <= kTabledVersions; ++v) {
        CellPosition cells[kMaxInfoCells]{};
        const int count = InfoCells(v, cells);
        for (int i = 0; i < count; ++i) {
            const uint64_t bit = uint64_t{1} << cells[i].y;
            if ((kOneWordPlanes.dark[v - 1][cells[i].x] & bit) == 0 || (kOneWordPlanes.free[v - 1][cells[i].x] & bit) != 0) {
                return false;
            }
        }
    }
    return true;
}
static_assert(InfoCellsAreReservedDark());

// The format and version cells of each version as runs that are XORed
// into the units (WalkWords) of the dark cells' rows, where they lie dark
// as DrawFunctionPlanes reserves them: each run clears the cells that a
// symbol draws light. A run takes `mask` (the run's length in ones) of the
// format's light bits from bit `from` of InfoLightBits on, at bit `to` of
// the unit `offset` bytes from the first row, and XORs `constant`, the light
// version cells of that unit (a version's own, the same for every format).
// The dark module stays as reserved. Version 1 takes 17 runs: the 14 format
// cells of column 8 one each, the 15 of row 8 in three.
struct InfoRun {
    uint16_t offset;
    uint8_t from, to;
    WalkWord mask, constant;
};

constexpr int kInfoUnitBits = 8 * sizeof(WalkWord);
// Light format bits b at bit b (a run with the sources rising along the
// row), reversed at bit kReversedLight + 14 - b (a run with them falling).
constexpr int kReversedLight = 16;
static_assert(kReversedLight >= kFormatBitCount && kReversedLight + kFormatBitCount <= 32);

constexpr std::array<uint32_t, 32> BuildInfoLightBits() {
    std::array<uint32_t, 32> t{};
    for (size_t f = 0; f < t.size(); ++f) {
        const uint32_t light = ~uint32_t{kFormatBits[f]} & ((1u << kFormatBitCount) - 1);
        uint32_t reversed = 0;
        for (int b = 0; b < kFormatBitCount; ++b) reversed |= ((light >> b) & 1) << (kFormatBitCount - 1 - b);
        t[f] = light | reversed << kReversedLight;
    }
    return t;
}
// Indexed as kFormatBits.
constexpr std::array<uint32_t, 32> kInfoLightBits = BuildInfoLightBits();

constexpr int kMaxInfoRuns = kMaxInfoCells;

struct VersionInfoRuns {
    InfoRun runs[kMaxInfoRuns];
    int count;
};

constexpr auto BuildInfoRunTable() {
    struct {
        VersionInfoRuns of[kMaxVersion + 1];
    } t{};
    struct Placed {
        int x, y, source;
    };
    for (int v = 1; v <= kMaxVersion; ++v) {
        CellPosition cells[kMaxInfoCells]{};
        const int count = InfoCells(v, cells);
        Placed sorted[kMaxInfoCells]{};
        int placed = 0;
        for (int i = 0; i < count; ++i) {
            const Placed c{cells[i].x, cells[i].y, InfoCellSource(i)};
            if (c.source == kDarkModuleSource) continue;
            int at = placed++;
            while (at > 0 && (sorted[at - 1].y > c.y || (sorted[at - 1].y == c.y && sorted[at - 1].x > c.x))) {
                sorted[at] = sorted[at - 1];
                --at;
            }
            sorted[at] = c;
        }
        VersionInfoRuns &out = t.of[v];
        const auto offsetOf = [](const Placed &c) {
            return static_cast<uint16_t>(sizeof(Line) * static_cast<size_t>(c.y) +
                                         sizeof(WalkWord) * static_cast<size_t>(c.x / kInfoUnitBits));
        };
        // The format cells, a run of neighbours in one unit whose sources
        // rise or fall by one at a time.
        int length = 0, step = 0;
        for (int i = 0; i < placed; ++i) {
            const Placed &c = sorted[i];
            if (c.source >= kVersionSource) continue;
            InfoRun *last = out.count > 0 ? &out.runs[out.count - 1] : nullptr;
            const Placed *previous = i > 0 ? &sorted[i - 1] : nullptr;
            const bool joins = last != nullptr && previous != nullptr && previous->source < kVersionSource &&
                               last->offset == offsetOf(c) && previous->y == c.y && previous->x + 1 == c.x &&
                               (length == 1 ? (c.source - previous->source == 1 || c.source - previous->source == -1)
                                            : c.source - previous->source == step);
            if (joins) {
                if (length == 1) {
                    step = c.source - previous->source;
                    if (step < 0) last->from = static_cast<uint8_t>(kReversedLight + kFormatBitCount - 1 - previous->source);
                }
                ++length;
                last->mask = static_cast<WalkWord>(last->mask << 1 | 1);
                continue;
            }
            out.runs[out.count++] = InfoRun{offsetOf(c), static_cast<uint8_t>(c.source),
                                            static_cast<uint8_t>(c.x % kInfoUnitBits), 1, 0};
            length = 1;
            step = 0;
        }
        // The version cells: constant light bits, on a run of their unit
        // where there is one.
        for (int i = 0; i < placed; ++i) {
            const Placed &c = sorted[i];
            if (c.source < kVersionSource || ((kVersionBits[v] >> (c.source - kVersionSource)) & 1) != 0) continue;
            InfoRun *run = nullptr;
            for (int r = 0; r < out.count && run == nullptr; ++r) {
                if (out.runs[r].offset == offsetOf(c)) run = &out.runs[r];
            }
            if (run == nullptr) {
                run = &out.runs[out.count++];
                *run = InfoRun{offsetOf(c), 0, 0, 0, 0};
            }
            run->constant |= WalkWord{1} << (c.x % kInfoUnitBits);
        }
    }
    return t;
}

constexpr auto kInfoRunTable = BuildInfoRunTable();

// The runs of DrawInfoLines read back against InfoCells: each bit of a
// run lands on a format cell that takes the light bit the run reads there,
// each format cell once, and the constants hold the version cells whose
// value is 0.
constexpr bool InfoRunsDrawTheInfoCells() {
    for (int v = 1; v <= kMaxVersion; ++v) {
        const VersionInfoRuns &runs = kInfoRunTable.of[v];
        CellPosition cells[kMaxInfoCells]{};
        const int count = InfoCells(v, cells);
        int covered[kMaxInfoCells]{};
        int runBits = 0, constantBits = 0, lightVersionCells = 0;
        for (int r = 0; r < runs.count; ++r) {
            const InfoRun &run = runs.runs[r];
            const int y = run.offset / static_cast<int>(sizeof(Line));
            const int unit = run.offset % static_cast<int>(sizeof(Line)) / static_cast<int>(sizeof(WalkWord));
            for (int b = 0; b < kInfoUnitBits; ++b) {
                const bool fromRun = ((run.mask >> (b - run.to < 0 ? 0 : b - run.to)) & 1) != 0 && b >= run.to;
                const bool fromConstant = ((run.constant >> b) & 1) != 0;
                if (!fromRun && !fromConstant) continue;
                const int x = unit * kInfoUnitBits + b, j = run.from + b - run.to;
                const int source = j < kReversedLight ? j : kReversedLight + kFormatBitCount - 1 - j;
                int at = -1;
                for (int i = 0; i < count; ++i) {
                    if (cells[i].x == x && cells[i].y == y) at = i;
                }
                if (at < 0 || (fromRun && fromConstant)) return false;
                if (fromRun) {
                    if (InfoCellSource(at) != source) return false;
                    ++covered[at];
                    ++runBits;
                } else {
                    if (InfoCellSource(at) < kVersionSource) return false;
                    if (((kVersionBits[v] >> (InfoCellSource(at) - kVersionSource)) & 1) != 0) return false;
                    ++constantBits;
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            const int source = InfoCellSource(i);
            if (source < kFormatBitCount && covered[i] != 1) return false;
            if (source >= kVersionSource) lightVersionCells += ((kVersionBits[v] >> (source - kVersionSource)) & 1) == 0;
        }
        if (runBits != kFormatInfoCells || constantBits != lightVersionCells) return false;
    }
    return true;
}
static_assert(InfoRunsDrawTheInfoCells());

// The steps of BuildModulePlanes.

// The function patterns and the reserved areas: `dark` their dark cells in
// column lines, `free` the cells they leave free, in column lines and, as
// they lie symmetric about the diagonal, the same row lines.
void DrawFunctionLines(int version, PackedRegion &dark, PackedRegion &free) {
    const int s = SymbolSide(version);
    dark.n = free.n = s;
    if (version <= kTabledVersions) {
        // Only the first word of each line: no one reads the others of a
        // line of one word (the transposes clear those of the rows).
        for (int x = 0; x < s; ++x) {
            free.columns[x][0] = free.rows[x][0] = kOneWordPlanes.free[version - 1][x];
            dark.columns[x][0] = kOneWordPlanes.dark[version - 1][x];
        }
        return;
    }
    DrawFunctionPlanes(version, free.columns, dark.columns);
    Line inside{};
    SetBits(inside, 0, s - 1);
    for (int x = 0; x < s; ++x) {
        for (int w = 0; w < kLineWords; ++w) free.columns[x][w] = ~free.columns[x][w] & inside[w];
    }
    std::memcpy(free.rows, free.columns, sizeof free.rows[0] * static_cast<size_t>(s));
}

// The codewords' bits, dark ones ORed into the dark cells' columns; then the
// dark cells' rows.
void PlaceCodewordLines(SymbolWorkspace &ws, int version, CpuPath path) {
    PlaceOn(path, version, ws.maskableCells.columns, ws.darkCells.columns, ws.codewords, ws.codewordCount);
    TransposeOn(path, ws.darkCells.columns, ws.darkCells.rows, SymbolSide(version));
}

// The mask's conditions, a period of rows, so that each row is whole words
// of one table, in the W words that the s cells of a row take: the rows'
// words past those stay as the transposes cleared them. Only the rows are
// masked: the encode calls read no columns after this.
template <int W>
void ApplyMaskInWords(SymbolWorkspace &ws, uint16_t mask) {
    PackedRegion &dark = ws.darkCells;
    const PackedRegion &free = ws.maskableCells;
    uint64_t condition[kMaskPeriod][W];
    for (int period = 0; period < kMaskPeriod; ++period) {
        for (int w = 0; w < W; ++w) condition[period][w] = kConditionLanes.rows[period][w][mask];
    }
    for (int y = 0, period = 0; y < dark.n; ++y, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        for (int w = 0; w < W; ++w) dark.rows[y][w] ^= free.rows[y][w] & condition[period][w];
    }
}

void ApplyMaskToLines(SymbolWorkspace &ws, uint16_t mask) {
    static_assert(kLineWords == 3);
    const int words = (ws.darkCells.n + 63) / 64;
    if (words == 1) return ApplyMaskInWords<1>(ws, mask);
    if (words == 2) return ApplyMaskInWords<2>(ws, mask);
    ApplyMaskInWords<3>(ws, mask);
}

// The format and version cells into the dark cells' rows, in units of the
// machine's word (a 64-bit shift takes several instructions in a 32-bit
// build): each run a shift, a mask and an XOR.
void DrawInfoLines(const QREncodeParams &params, SymbolWorkspace &ws) {
    const uint32_t light = kInfoLightBits[params.maskPattern + 8 * params.ecLevel];
    const VersionInfoRuns &info = kInfoRunTable.of[params.version];
    unsigned char *const rows = reinterpret_cast<unsigned char *>(ws.darkCells.rows);
    for (int r = 0; r < info.count; ++r) {
        const InfoRun &run = info.runs[r];
        const WalkWord cells = static_cast<WalkWord>(static_cast<WalkWord>((light >> run.from) & run.mask) << run.to);
        WalkWord unit;
        std::memcpy(&unit, rows + run.offset, sizeof unit);
        unit ^= cells ^ run.constant;
        std::memcpy(rows + run.offset, &unit, sizeof unit);
    }
}

}  // namespace
}  // namespace lines

ResultCode BuildModulePlanes(QREncodeParams &params, SymbolWorkspace &ws, CpuPath path) {
    lines::DrawFunctionLines(params.version, ws.darkCells, ws.maskableCells);
    lines::PlaceCodewordLines(ws, params.version, path);
    if (params.maskPattern >= kMaskCount) {
        int32_t score[8];
        ScoreMaskCandidates(ws, params.version, params.ecLevel, path, score);
        params.maskPattern = LowestScoringMask(score);
    }
    lines::ApplyMaskToLines(ws, params.maskPattern);
    lines::DrawInfoLines(params, ws);
    return kResultOk;
}

}  // namespace vqqr
