#include <cstring>

#include "core/cells.h"

#include "matrix/matrix.h"

namespace vqqr {
namespace {

// The eight bits of a byte, most significant first, one 0/1 byte each.
struct BitSpread {
    uint8_t bits[256][8];
};

constexpr BitSpread BuildBitSpread() {
    BitSpread t{};
    for (int v = 0; v < 256; ++v) {
        for (int b = 0; b < 8; ++b) t.bits[v][b] = static_cast<uint8_t>((v >> (7 - b)) & 1);
    }
    return t;
}

constexpr BitSpread kBitSpread = BuildBitSpread();

}  // namespace

uint32_t FillBitSequence(const QREncodeParams &params, const SymbolWorkspace &ws,
                         uint8_t *bitSequence) {
    uint32_t k = 0;
    int32_t i = 0;
#if VQ_SSE2
    const __m128i select = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    for (; i + 2 <= ws.codewordCount; i += 2, k += 16) {
        const __m128i pair = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(ws.codewords[i])),
                                                _mm_set1_epi8(static_cast<char>(ws.codewords[i + 1])));
        const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(pair, select), select);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bitSequence + k), _mm_and_si128(set, _mm_set1_epi8(1)));
    }
#endif
    for (; i < ws.codewordCount; ++i, k += 8) {
        std::memcpy(bitSequence + k, kBitSpread.bits[ws.codewords[i]], 8);
    }
    for (uint32_t r = 0; r < kRemainderBits[params.version]; ++r) bitSequence[k++] = 0;
    return k;
}

namespace {

#if VQ_SSE2
// The cells of eight rows of a column pair from 16 bits, even ones to the
// right column and odd ones to the left, in walk order (upwards: from row
// y0 + 7 down to y0); row y0 + j in byte j.
void EightRowCells(const uint8_t *bits, bool upwards, uint8_t dark, uint8_t light, __m128i &right, __m128i &left) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bits));
    __m128i even = _mm_packus_epi16(_mm_and_si128(b, _mm_set1_epi16(0x00FF)), zero);
    __m128i odd = _mm_packus_epi16(_mm_srli_epi16(b, 8), zero);
    if (upwards) {
        even = _mm_shufflelo_epi16(even, _MM_SHUFFLE(0, 1, 2, 3));
        even = _mm_or_si128(_mm_slli_epi16(even, 8), _mm_srli_epi16(even, 8));
        odd = _mm_shufflelo_epi16(odd, _MM_SHUFFLE(0, 1, 2, 3));
        odd = _mm_or_si128(_mm_slli_epi16(odd, 8), _mm_srli_epi16(odd, 8));
    }
    const __m128i lightCells = _mm_set1_epi8(static_cast<char>(light));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(dark ^ light));
    right = _mm_xor_si128(lightCells, _mm_andnot_si128(_mm_cmpeq_epi8(even, zero), flip));
    left = _mm_xor_si128(lightCells, _mm_andnot_si128(_mm_cmpeq_epi8(odd, zero), flip));
}

// Eight rows of a column pair, all 16 cells unassigned: the next 16 bits.
void PlaceEightRows(uint8_t *rightCells, uint8_t *leftCells, const uint8_t *bits, bool upwards, uint8_t dark,
                    uint8_t light) {
    __m128i right, left;
    EightRowCells(bits, upwards, dark, light, right, left);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(rightCells), right);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(leftCells), left);
}

// The same for the rows y0 + j whose bit j of `keep` is clear; the others
// keep their cells.
void PlaceRowsOfEight(uint8_t *rightCells, uint8_t *leftCells, const uint8_t *bits, bool upwards, uint32_t keep,
                      uint8_t dark, uint8_t light) {
    __m128i right, left;
    EightRowCells(bits, upwards, dark, light, right, left);
    const __m128i rowBits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i kept = _mm_cmpeq_epi8(_mm_and_si128(_mm_set1_epi8(static_cast<char>(keep)), rowBits), rowBits);
    __m128i *r = reinterpret_cast<__m128i *>(rightCells);
    __m128i *l = reinterpret_cast<__m128i *>(leftCells);
    const __m128i oldRight = _mm_loadl_epi64(r);
    const __m128i oldLeft = _mm_loadl_epi64(l);
    _mm_storel_epi64(r, _mm_or_si128(_mm_and_si128(kept, oldRight), _mm_andnot_si128(kept, right)));
    _mm_storel_epi64(l, _mm_or_si128(_mm_and_si128(kept, oldLeft), _mm_andnot_si128(kept, left)));
}

// Sixteen rows of a column pair, all 32 cells unassigned: the next 32 bits,
// eight rows at a time in walk order.
void PlaceSixteenRows(uint8_t *rightCells, uint8_t *leftCells, const uint8_t *bits, bool upwards, uint8_t dark,
                      uint8_t light) {
    const int first = upwards ? 8 : 0;
    PlaceEightRows(rightCells + first, leftCells + first, bits, upwards, dark, light);
    PlaceEightRows(rightCells + 8 - first, leftCells + 8 - first, bits + 16, upwards, dark, light);
}

// Bit j set when cell j from `cells` on is unassigned, j = 0..15.
uint32_t UnassignedOfSixteen(const uint8_t *cells) {
    return static_cast<uint32_t>(_mm_movemask_epi8(UnassignedCells(LoadCells(cells))));
}

// True when the eight cells from `cells` on are all unassigned.
bool EightUnassigned(const uint8_t *cells) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cells));
    return (_mm_movemask_epi8(UnassignedCells(v)) & 0xFF) == 0xFF;
}
#else
void PlaceRowsOfEight(uint8_t *rightCells, uint8_t *leftCells, const uint8_t *bits, bool upwards, uint32_t keep,
                      uint8_t dark, uint8_t light) {
    for (int i = 0; i < 8; ++i) {
        const int y = upwards ? 7 - i : i;
        if ((keep >> y) & 1) continue;
        rightCells[y] = bits[2 * i] != 0 ? dark : light;
        leftCells[y] = bits[2 * i + 1] != 0 ? dark : light;
    }
}
#endif

// The walk over the free cells of versions 1..3 as steps: up to eight rows
// of a column pair whose 16 cells are all free, or one free cell.
struct WalkStep {
    uint16_t offset;  // the cell; for rows, that of the right column in the lowest row of their window
    uint8_t keep;     // rows: bit j set for row j of the window, which is not theirs
    uint8_t back;     // rows: the window's bits start this many before the next
    uint8_t bits;     // bits taken; 1 for a cell
    bool upwards;
};

struct SmallWalks {
    WalkStep step[kSmallVersions][DataModules(kSmallVersions)];
    int count[kSmallVersions];
    int bits[kSmallVersions];
    bool windowOutside;  // a window of rows would read outside the bit sequence
};

// A window of eight rows holds the rows of a step: for rows upwards from
// row `top` it ends there where it can, else it starts at row 0 and takes
// its bits from before the step's own. Its bits lie within the bit sequence
// of s * s entries.
constexpr SmallWalks BuildSmallWalks() {
    SmallWalks t{};
    for (int v = 1; v <= kSmallVersions; ++v) {
        const int s = SymbolSide(v);
        int steps = 0;
        int bits = 0;
        bool upwards = true;
        for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards) {
            if (right == 6) right = 5;
            const auto rowAt = [&](int i) { return upwards ? s - 1 - i : i; };
            const auto bothFree = [&](int i) {
                return !IsSmallSymbolFunctionCell(v, right, rowAt(i)) && !IsSmallSymbolFunctionCell(v, right - 1, rowAt(i));
            };
            for (int i = 0; i < s;) {
                int run = 0;
                while (run < 8 && i + run < s && bothFree(i + run)) ++run;
                if (run >= 2) {
                    const int low = upwards ? rowAt(i + run - 1) : rowAt(i);
                    const int base = upwards ? (rowAt(i) >= 7 ? rowAt(i) - 7 : 0) : low;
                    const int back = upwards ? 2 * (base + 7 - rowAt(i)) : 0;
                    if (back > bits || bits - back + 16 > s * s) t.windowOutside = true;
                    uint8_t keep = 0;
                    for (int j = 0; j < 8; ++j) {
                        if (base + j < low || base + j >= low + run) keep = static_cast<uint8_t>(keep | (1u << j));
                    }
                    t.step[v - 1][steps++] = {static_cast<uint16_t>(right * kMatrixSide + base), keep,
                                              static_cast<uint8_t>(back), static_cast<uint8_t>(2 * run), upwards};
                    bits += 2 * run;
                    i += run;
                    continue;
                }
                for (int x = right; x >= right - 1; --x) {
                    if (!IsSmallSymbolFunctionCell(v, x, rowAt(i))) {
                        t.step[v - 1][steps++] = {static_cast<uint16_t>(x * kMatrixSide + rowAt(i)), 0, 0, 1, upwards};
                        ++bits;
                    }
                }
                ++i;
            }
        }
        t.count[v - 1] = steps;
        t.bits[v - 1] = bits;
    }
    return t;
}

constexpr SmallWalks kSmallWalks = BuildSmallWalks();

constexpr bool SmallWalksPlaceTheDataModules() {
    for (int v = 1; v <= kSmallVersions; ++v) {
        if (kSmallWalks.bits[v - 1] != DataModules(v)) return false;
    }
    return true;
}
static_assert(SmallWalksPlaceTheDataModules(), "kSmallWalks: the steps miss free cells");
static_assert(!kSmallWalks.windowOutside, "kSmallWalks: a window of rows leaves the bit sequence");

// Versions 1..3 follow their walk tables, whose steps of rows may read up to
// 16 entries of the bit sequence from before their own bits up to past the
// last; those not theirs they leave unused. Returns the bits placed.
uint32_t PlaceSmallSymbolBits(int version, uint8_t *matrix, uint8_t dark, uint8_t light, const uint8_t *bitSequence) {
    const uint8_t value[2] = {light, dark};
    const WalkStep *step = kSmallWalks.step[version - 1];
    const int count = kSmallWalks.count[version - 1];
    uint32_t k = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t *cell = matrix + step[i].offset;
        if (step[i].bits == 1) {
            *cell = value[bitSequence[k] != 0];
        } else {
            PlaceRowsOfEight(cell, cell - kMatrixSide, bitSequence + k - step[i].back, step[i].upwards, step[i].keep,
                             dark, light);
        }
        k += step[i].bits;
    }
    return k;
}

// Column pairs right of the vertical timing column have their right column at
// an even x, those left of it at an odd x; column 6 is never visited, nor the
// bottom-left corner cell, which belongs to a finder pattern. The rows go in
// blocks of eight: a block whose 16 cells are all unassigned takes its bits
// at once, and sixteen rows whose 32 cells are all unassigned take theirs at
// once. Returns the bits placed.
uint32_t PlaceAlongColumnPairs(int version, uint8_t *matrix, uint8_t dark, uint8_t light, const uint8_t *bitSequence) {
    const int s = SymbolSide(version);
    const uint8_t value[2] = {light, dark};
    uint32_t k = 0;
    bool upwards = true;
    for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards) {
        if (right == 6) right = 5;
        uint8_t *rightColumn = Column(matrix, right);
        uint8_t *leftColumn = Column(matrix, right - 1);
        for (int i = 0; i < s;) {
            int rows = s - i < 8 ? s - i : 8;
#if VQ_SSE2
            if (s - i >= 16) {
                const int y0 = upwards ? s - 16 - i : i;
                const uint32_t free = UnassignedOfSixteen(rightColumn + y0) & UnassignedOfSixteen(leftColumn + y0);
                if (free == 0xFFFF) {
                    PlaceSixteenRows(rightColumn + y0, leftColumn + y0, bitSequence + k, upwards, dark, light);
                    k += 32;
                    i += 16;
                    continue;
                }
                const int first = upwards ? y0 + 8 : y0;
                if (((free >> (first - y0)) & 0xFF) == 0xFF) {
                    PlaceEightRows(rightColumn + first, leftColumn + first, bitSequence + k, upwards, dark, light);
                    k += 16;
                    i += 8;
                    continue;
                }
            } else if (rows == 8) {
                const int y0 = upwards ? s - 8 - i : i;
                if (EightUnassigned(rightColumn + y0) && EightUnassigned(leftColumn + y0)) {
                    PlaceEightRows(rightColumn + y0, leftColumn + y0, bitSequence + k, upwards, dark, light);
                    k += 16;
                    i += 8;
                    continue;
                }
            }
#endif
            for (; rows > 0; --rows, ++i) {
                const int y = upwards ? s - 1 - i : i;
                uint8_t &r = rightColumn[y];
                uint8_t &l = leftColumn[y];
                if (r == kModuleLight) r = value[bitSequence[k++] != 0];
                if (l == kModuleLight) l = value[bitSequence[k++] != 0];
            }
        }
    }
    return k;
}

}  // namespace

void PlaceCodewordBits(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                       uint8_t light, const uint8_t *bitSequence, uint32_t bitsLength) {
    const uint32_t placed = params.version <= kSmallVersions
                                ? PlaceSmallSymbolBits(params.version, ws.matrix, dark, light, bitSequence)
                                : PlaceAlongColumnPairs(params.version, ws.matrix, dark, light, bitSequence);
    if (placed != bitsLength) TraceMessage("Bits Len Error");
}

}  // namespace vqqr
