// The symbol as bit lines: the walk of the codeword bits over a pair of
// columns and the words it works in, shared by planes.cpp (the baseline, the
// one chooser and BuildModulePlanes) and the bodies of the processor paths,
// planes_avx2.cpp and planes_avx512.cpp. Private to src/matrix.
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

#include "core/bits.h"
#include "core/cpu.h"
#include "core/workspace.h"
#include "matrix/matrix.h"

namespace vqqr::lines {

using Line = uint64_t[kLineWords];

// The walk below takes a stretch of a column pair, two cells a row, in one
// machine word: 32 rows in 64 bits, or 16 in 32 bits in 32-bit builds, which
// hold a 64-bit word in two registers.
#if defined(__i386__)
using WalkWord = uint32_t;
#else
using WalkWord = uint64_t;
#endif

// The bit sequence: the codewords most significant bit first, then zeros
// (the remainder bits and past them).
inline constexpr int kReaderPadding = 9;
class BitReader {
public:
    // `bytes` holds the codewords followed by kReaderPadding zero bytes.
    // The free cells take at most 7 bits past the codewords (the remainder
    // bits), so that a read from there, of a Word and one byte, stays
    // within the zeros.
    explicit BitReader(const uint8_t *bytes, uint32_t position = 0) : bytes_(bytes), position_(position) {}

    // Bits taken so far.
    uint32_t Position() const { return position_; }

    // The next n bits (1 <= n <= bits of Word), the first as the most
    // significant of the n.
    template <typename Word>
    [[gnu::always_inline]] Word Take(int n) {
        constexpr int kBits = 8 * sizeof(Word);
        const uint32_t byte = position_ / 8;
        Word v;
        std::memcpy(&v, bytes_ + byte, sizeof v);
        if constexpr (sizeof(Word) == 8) {
            v = BigEndian(v);
        } else {
            v = BigEndian32(v);
        }
        const unsigned offset = position_ % 8;
        if (offset != 0) v = static_cast<Word>(v << offset | bytes_[byte + sizeof v] >> (8 - offset));
        position_ += static_cast<uint32_t>(n);
        return n == kBits ? v : v >> (kBits - n);
    }

private:
    const uint8_t *bytes_;
    uint32_t position_;
};

// A column line as units of Word: unit u holds bits 8 sizeof(Word) u and
// up, the halves of each word in memory order in 32-bit builds.
template <typename Word>
[[gnu::always_inline]] inline Word LineUnit(const Line &line, int u) {
    static_assert(sizeof(Word) == sizeof(line[0]) || std::endian::native == std::endian::little);
    Word v;
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(line) + sizeof v * static_cast<size_t>(u), sizeof v);
    return v;
}
template <typename Word>
[[gnu::always_inline]] inline void StoreLineUnit(Line &line, int u, Word v) {
    std::memcpy(reinterpret_cast<unsigned char *>(line) + sizeof v * static_cast<size_t>(u), &v, sizeof v);
}
template <typename Word>
[[gnu::always_inline]] inline void OrLineUnit(Line &line, int u, Word v) {
    StoreLineUnit(line, u, static_cast<Word>(v | LineUnit<Word>(line, u)));
}

// Stretch k of a line: its kRows bits from row k kRows on, half a Word, the
// line's k-th unit of kRows bits (32-row stretch 3 of a 64-bit line is the
// high half of its second word). Rows past the line read as clear.
template <typename Word>
struct Stretch {
    static constexpr int kBits = 8 * sizeof(Word);
    static constexpr int kRows = kBits / 2;
    static constexpr Word kAllRows = static_cast<Word>(~Word{0}) >> kRows;
    using Half = std::conditional_t<kRows == 32, uint32_t, uint16_t>;
    static_assert(8 * sizeof(Half) == kRows);

    [[gnu::always_inline]] static Word Rows(const Line &line, int k) { return LineUnit<Half>(line, k); }
    [[gnu::always_inline]] static void OrRows(Line &line, int k, Word v) {
        OrLineUnit<Half>(line, k, static_cast<Half>(v));
    }
};

// The bit operations of the walk (planes.h) on a Word, in plain shifts and
// masks: the baseline's, and the plain twin of Bmi2BitOps (planes_avx512.cpp).
template <typename Word>
struct PlainBitOps {
    static constexpr int kBits = 8 * sizeof(Word);
    static constexpr Word kAll = static_cast<Word>(~Word{0});

    // Bit t of the result is bit 2t (Even) or 2t + 1 (Odd) of x.
    static Word EvenBits(Word x) {
        x &= kAll / 3;  // 0x55...
        x = (x | x >> 1) & (kAll / 5);
        x = (x | x >> 2) & (kAll / 0x11);
        x = (x | x >> 4) & (kAll / 0x101);
        x = (x | x >> 8) & (kAll / 0x10001);
        if constexpr (kBits == 64) x = (x | x >> 16) & (kAll >> 32);
        return x;
    }
    static Word OddBits(Word x) { return EvenBits(x >> 1); }

    // Bit t of x (t < kBits / 2) at bit 2t.
    static constexpr Word Spread(Word x) {
        if constexpr (kBits == 64) x = (x | x << 16) & (kAll / 0x10001);
        x = (x | x << 8) & (kAll / 0x101);
        x = (x | x << 4) & (kAll / 0x11);
        x = (x | x << 2) & (kAll / 5);
        return (x | x << 1) & (kAll / 3);
    }

    // The low bits of v, lowest first, into the set bits of mask, lowest
    // first: a run of neighbouring set bits at a time.
    static Word Deposit(Word v, Word mask) {
        Word out = 0;
        while (mask != 0) {
            const int start = std::countr_zero(mask);
            const int length = std::countr_one(static_cast<Word>(mask >> start));
            const Word run = length == kBits ? kAll : static_cast<Word>((Word{1} << length) - 1);
            out |= static_cast<Word>((v & run) << start);
            v = length == kBits ? 0 : v >> length;
            mask &= static_cast<Word>(~(run << start));
        }
        return out;
    }

    // Set bits of a word, without a call where the compiler has no
    // instruction.
    static constexpr int CountBits(Word x) {
        x = x - ((x >> 1) & (kAll / 3));
        x = (x & (kAll / 5)) + ((x >> 2) & (kAll / 5));
        x = (x + (x >> 4)) & (kAll / 0x11);
        return static_cast<int>(static_cast<Word>(x * (kAll / 0xFF)) >> (kBits - 8));
    }

    static Word Reverse(Word x) {
        if constexpr (kBits == 64) {
            return ReverseBits(x);
        } else {
            return ReverseBits32(x);
        }
    }
};

// The cells of a stretch as PlacePair takes them (both columns' free cells,
// spread) and their count, for a walk that tables them: the baseline's, for
// the versions whose lines take one word (planes.cpp).
template <typename Word>
struct StretchCells {
    Word cells;
    uint8_t count;
};

// Walks the column pairs as PlaceCodewordBits does, a stretch of kRows rows
// of a pair at a time (32 in a 64-bit Word), in walk order the right cell of
// each row before its left. Upwards, walk position j of the 2 kRows of
// stretch k is bit 2 kRows - 1 - j (right cell of row k kRows + t at bit
// 2t + 1, left at 2t), so the next bits of the sequence, first bit highest,
// go straight to the free cells; downwards it is bit j (right cell of row
// k kRows + t at bit 2t, left at 2t + 1), and the bits go there reversed.
// The rows past the symbol in its last stretch are not free. Dark bits are
// ORed into `dark`. With kTabled the stretches' cells are read from
// `tabled`, an entry a stretch in walk order, instead of from `free`.
template <typename Ops, bool kUpwards, typename Word, bool kTabled>
[[gnu::always_inline]] inline void PlacePair(int s, int right, const Line *free, Line *dark, BitReader &bits,
                                             const StretchCells<Word> *&tabled) {
    using S = Stretch<Word>;
    const int left = right - 1;
    const int stretches = (s + S::kRows - 1) / S::kRows;
    for (int i = 0; i < stretches; ++i) {
        const int k = kUpwards ? stretches - 1 - i : i;
        Word r = 0, l = 0, cells = 0;
        int count = 0;
        bool full;
        if constexpr (kTabled) {
            cells = tabled->cells;
            count = tabled->count;
            ++tabled;
            full = count == S::kBits;
        } else {
            r = S::Rows(free[right], k);
            l = S::Rows(free[left], k);
            full = (r & l) == S::kAllRows;
        }
        Word placed;
        if (full) {
            // Every cell of the stretch free: the next bits as they come.
            placed = kUpwards ? bits.Take<Word>(S::kBits) : Ops::Reverse(bits.Take<Word>(S::kBits));
        } else {
            if constexpr (!kTabled) {
                cells = kUpwards ? static_cast<Word>(Ops::Spread(r) << 1 | Ops::Spread(l))
                                 : static_cast<Word>(Ops::Spread(l) << 1 | Ops::Spread(r));
                if (cells == 0) continue;
                count = Ops::CountBits(cells);
            } else if (count == 0) {
                continue;
            }
            Word v = bits.Take<Word>(count);
            if (!kUpwards) v = Ops::Reverse(v) >> (S::kBits - count);
            placed = Ops::Deposit(v, cells);
        }
        S::OrRows(dark[right], k, kUpwards ? Ops::OddBits(placed) : Ops::EvenBits(placed));
        S::OrRows(dark[left], k, kUpwards ? Ops::EvenBits(placed) : Ops::OddBits(placed));
    }
}

// The reader is the walk's own copy, so that the stores into `dark` leave
// its position in a register. With kTabled the stretches' cells come from
// `tabled`.
template <typename Ops, typename Word = WalkWord, bool kTabled = false>
[[gnu::always_inline]] inline void PlacePlanes(int version, const Line *free, Line *dark, BitReader bits,
                                               const StretchCells<Word> *tabled = nullptr) {
    const int s = SymbolSide(version);
    bool upwards = true;
    for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards) {
        if (right == 6) right = 5;
        if (upwards) {
            PlacePair<Ops, true, Word, kTabled>(s, right, free, dark, bits, tabled);
        } else {
            PlacePair<Ops, false, Word, kTabled>(s, right, free, dark, bits, tabled);
        }
    }
}

// The strips of a version, a column pair each, in walk order (planes.cpp
// draws them from the function patterns at compile time). The rows of a
// strip with a free cell, its freeRows compact rows, take 2 bits each in the
// strip's virtual run, compact row j bits 2j and 2j + 1 of it in walk order
// (the right cell's first); its rows without one below its last compact row
// are `gaps` runs of StripGap, by rising row, that follow those of the
// strips before it from StripGapsOf(version) on. In most strips every row
// is free in both columns or in neither, and the run is the strip's bits as
// they come; a strip with rows of one free cell (beside an alignment
// pattern or a version area) has `pieces` StripPiece runs of its compact
// rows in walk order, from StripPiecesOf(version) on past those of the
// strips before it, which take two bits a row or, with one cell, one bit
// that its virtual run widens to two.
struct StripGap {
    uint8_t row, rows;
};
enum StripCells : uint8_t { kRightCell = 1, kLeftCell = 2, kBothCells = 3 };
struct StripPiece {
    uint8_t rows;
    StripCells cells;
};
struct StripPlan {
    uint8_t freeRows, gaps, pieces;
};
// Rows of a one-cell piece, widened in one step, and of a two-cell piece
// taken in one step.
inline constexpr int kMaxOneCellRows = 16;
inline constexpr int kMaxBothCellRows = 28;
const StripPlan *StripsOf(int version);
const StripGap *StripGapsOf(int version);
const StripPiece *StripPiecesOf(int version);

// The strip walk reads whole vectors around the bits it takes: up to
// kStreamPadding bytes past the codewords, which hold zeros (PlaceOn
// clears them), and as many before their start, which it reads from
// StreamHead, a copy of the first bytes behind zeros.
inline constexpr int kStreamPadding = 64;
static_assert(DataModules(kMaxVersion) / 8 + kStreamPadding <= kMaxCodewords);

struct StreamHead {
    alignas(16) uint8_t bytes[2 * kStreamPadding];

    explicit StreamHead(const uint8_t *codewords) {
        std::memset(bytes, 0, kStreamPadding);
        std::memcpy(bytes + kStreamPadding, codewords, kStreamPadding);
    }
    const uint8_t *Start() const { return bytes + kStreamPadding; }
};

// Two 64-bit lanes: the strip walk's vectors, in the baseline's SSE2 or the
// avx2 path's VEX encoding.
typedef uint64_t Lanes __attribute__((vector_size(16)));

template <int kShift>
[[gnu::always_inline]] inline void ExchangeBits(Lanes &v, uint64_t mask) {
    const Lanes t = (v ^ (v >> kShift)) & mask;
    v ^= t ^ (t << kShift);
}

// A gap of r rows at bit `from` of word At of the rows: the bits from
// there on moved r up, in words of constant index, which stay in registers.
template <int At, int K>
[[gnu::always_inline]] inline void OpenGap(Lanes (&words)[K], int from, int r) {
    const Lanes moved = words[At] >> from << from;
#pragma GCC unroll 4
    for (int w = K - 1; w > At; --w) {
        const Lanes below = w - 1 == At ? moved : words[w - 1];
        words[w] = words[w] << r | below >> (64 - r);
    }
    words[At] = (words[At] ^ moved) | moved << r;
}

// A strip's run, 2 bits a row with a free cell and no more than 2 (s - 1)
// (row 6 is never free), ends a byte before the top of the K words of the
// version's lines: 120 bits of 128 at version 11, 352 of 384 at 40.
constexpr bool RunLeavesTheTopByte() {
    for (int v = 1; v <= kMaxVersion; ++v) {
        const int words = 2 * ((SymbolSide(v) + 63) / 64);
        if (2 * (SymbolSide(v) - 1) > 64 * words - 8) return false;
    }
    return true;
}
static_assert(RunLeavesTheTopByte());

// The rest of PlaceWholeRowStrip, from the words of the run.
template <typename Ops, int K>
[[gnu::always_inline]] inline void PlaceStripWords(Lanes (&words)[K], const StripGap *gaps, int gapCount,
                                                   const Line &evenFree, const Line &oddFree, Line &even, Line &odd) {
#pragma GCC unroll 4
    for (Lanes &w : words) {
        // Each byte's even bits into its low nibble, its odd bits into its
        // high nibble; each 16 bits' even bits into its low byte, its odd
        // bits into its high byte; then the even bytes into the low lane.
        Ops::SplitBitsOfBytes(w);
        ExchangeBits<4>(w, 0x00F000F000F000F0ull);
        Ops::SplitBytes(w);
    }
    for (int j = 0; j < gapCount; ++j) {
        const int g = gaps[j].row, r = gaps[j].rows;
        if (g < 64) {
            OpenGap<0>(words, g, r);
        } else if constexpr (K > 1) {
            if (g < 128 || K == 2) {
                OpenGap<1>(words, g - 64, r);
            } else {
                OpenGap<K - 1>(words, g - 128, r);
            }
        }
    }
#pragma GCC unroll 4
    for (int w = 0; w < K; ++w) Ops::OrIntoLines(words[w], evenFree[w], oddFree[w], even[w], odd[w]);
}

// A strip whose rows are free in both columns or in neither (StripPlan),
// into its column lines in K words: the 2 freeRows bits from `start` on of
// `stream` (or of `head`, its StreamHead, near its start) read as K vectors
// of two words, word i the run's bits 64 i up in the order of the rows,
// upwards from the end of the run, downwards from its start; each vector's
// bits taken apart into its even and its odd bits, the free rows' bits of
// the two columns, 64 free rows a vector; the gaps opened; bits past the
// last free row, read from the neighbouring strips, cleared by the free
// cells of each column. Upwards the odd bits are the right column's,
// downwards the even.
//
// Ops, the path's byte steps, on a vector in place: ReverseBytes (the 16
// bytes in reverse order), ReverseBitsOfBytes (each byte's bits),
// SplitBitsOfBytes (each byte's bits 0, 2, 4, 6 into bits 0..3, its bits
// 1, 3, 5, 7 into bits 4..7), SplitBytes (the bytes as e o e o ... into
// e e ... o o ..., the even bytes in the low lane); and OrIntoLines, the
// low lane's bits of the free cells `evenFree` ORed into `even`, the high
// lane's of `oddFree` into `odd`.
template <typename Ops, int K>
[[gnu::always_inline]] inline void PlaceWholeRowStrip(const uint8_t *stream, const uint8_t *head, uint32_t start,
                                                      int freeRows, bool upwards,
                                                      const StripGap *gaps, int gapCount, const Line &evenFree,
                                                      const Line &oddFree, Line &even, Line &odd) {
    Lanes words[K];
    Lanes a[K + 1];
    if (upwards) {
        // Bits of the run from its end down: Z_j, the big-endian word of
        // the 8 bytes 8j before the end's byte, holds word i = Z_{i+1} << e
        // | Z_i >> (64 - e); a[k + 1] holds (Z_{2k+1}, Z_{2k+2}).
        const uint32_t end = start + 2 * static_cast<uint32_t>(freeRows);
        const uint8_t *at = (end / 8 < 16 * K ? head : stream) + end / 8;
        const int e = static_cast<int>(end % 8);
#pragma GCC unroll 4
        for (int k = 0; k <= K; ++k) {
            std::memcpy(&a[k], at - 16 * k, sizeof a[k]);
            Ops::ReverseBytes(a[k]);
        }
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            const Lanes lower = __builtin_shufflevector(a[k], a[k + 1], 1, 2);
            words[k] = a[k + 1] << e | (lower >> 1) >> (63 - e);
        }
    } else {
        // Bits of the run from its start up: R_j, the little-endian word of
        // the 8 bytes 8j after the start's byte, each byte's bits reversed,
        // holds word i = R_i >> e | R_{i+1} << (64 - e); a[k] holds
        // (R_{2k}, R_{2k+1}).
        const uint8_t *at = stream + start / 8;
        const int e = static_cast<int>(start % 8);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            std::memcpy(&a[k], at + 16 * k, sizeof a[k]);
            Ops::ReverseBitsOfBytes(a[k]);
        }
        // R_{2K} would fill only bits of the top word past the run
        // (RunLeavesTheTopByte).
        a[K] = Lanes{};
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            const Lanes upper = __builtin_shufflevector(a[k], a[k + 1], 1, 2);
            words[k] = a[k] >> e | (upper << 1) << (63 - e);
        }
    }
    PlaceStripWords<Ops, K>(words, gaps, gapCount, evenFree, oddFree, even, odd);
}

// The virtual run of a strip with one-cell rows (StripPlan): its pieces'
// bits from `bits`, a one-cell row's bit beside a zero where its function
// cell is, as the words that PlaceWholeRowStrip reads: upwards the run's
// first bit the highest, downwards the lowest.
template <int K>
[[gnu::always_inline]] inline void WidenRun(const StripPiece *pieces, int count, int freeRows, bool upwards,
                                            BitReader &bits, Lanes (&words)[K]) {
    using Ops = PlainBitOps<uint32_t>;
    uint64_t run[2 * K + 1] = {};
    int at = upwards ? 2 * freeRows : 0;
    // n <= 56 bits, the first the most significant.
    const auto put = [&](uint64_t v, int n) __attribute__((always_inline)) {
        if (upwards) {
            at -= n;
        } else {
            v = ReverseBits(v) >> (64 - n);
        }
        run[at / 64] |= v << (at % 64);
        run[at / 64 + 1] |= (v >> 1) >> (63 - at % 64);
        if (!upwards) at += n;
    };
    for (int i = 0; i < count; ++i) {
        const StripPiece &p = pieces[i];
        if (p.cells == kBothCells) {
            for (int rows = p.rows; rows > 0; rows -= kMaxBothCellRows) {
                const int n = 2 * (rows < kMaxBothCellRows ? rows : kMaxBothCellRows);
                put(bits.Take<uint64_t>(n), n);
            }
        } else {
            // The right cell comes first in each row.
            const uint32_t spread = Ops::Spread(bits.Take<uint32_t>(p.rows));
            put(p.cells == kRightCell ? spread << 1 : spread, 2 * p.rows);
        }
    }
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) words[k] = Lanes{run[2 * k], run[2 * k + 1]};
}

// The walk of PlacePlanes by strips, each by PlaceWholeRowStrip in K words,
// a strip with one-cell rows from its WidenRun.
template <typename Ops, int K>
[[gnu::always_inline]] inline void PlaceStrips(int version, const Line *free, Line *dark, const uint8_t *codewords,
                                               const uint8_t *head) {
    const StripPlan *plan = StripsOf(version);
    const StripGap *gaps = StripGapsOf(version);
    const StripPiece *pieces = StripPiecesOf(version);
    const int s = SymbolSide(version);
    uint32_t position = 0;
    bool upwards = true;
    for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards, gaps += plan->gaps, ++plan) {
        if (right == 6) right = 5;
        const int left = right - 1;
        const int evenLine = upwards ? left : right, oddLine = upwards ? right : left;
        if (plan->pieces != 0) {
            BitReader bits(codewords, position);
            Lanes words[K]{};
            WidenRun<K>(pieces, plan->pieces, plan->freeRows, upwards, bits, words);
            pieces += plan->pieces;
            position = bits.Position();
            PlaceStripWords<Ops, K>(words, gaps, plan->gaps, free[evenLine], free[oddLine], dark[evenLine],
                                    dark[oddLine]);
            continue;
        }
        PlaceWholeRowStrip<Ops, K>(codewords, head, position, plan->freeRows, upwards, gaps, plan->gaps, free[right],
                                   free[right], dark[evenLine], dark[oddLine]);
        position += 2 * static_cast<uint32_t>(plan->freeRows);
    }
}

// PlaceStrips in the words that the version's lines take; kStreamPadding
// zero bytes follow the codewords.
template <typename Ops>
[[gnu::always_inline]] inline void PlaceByStrips(int version, const Line *free, Line *dark, const uint8_t *codewords) {
    const StreamHead head(codewords);
    const int s = SymbolSide(version);
    if (s <= 64) return PlaceStrips<Ops, 1>(version, free, dark, codewords, head.Start());
    if (s <= 128) return PlaceStrips<Ops, 2>(version, free, dark, codewords, head.Start());
    PlaceStrips<Ops, 3>(version, free, dark, codewords, head.Start());
}

// The bodies of the processor paths: the walk with the bit operations of
// BMI2 and GFNI, the walk by strips of the avx2 path, and the transpose of
// column lines into row lines in the widest vectors of each path.
#if VQ_AVX2
void PlacePlanesOnAvx2(int version, const Line *free, Line *dark, const uint8_t *codewords);
void TransposeOnAvx2(const Line *columns, Line *rows, int n);
#endif
#if VQ_AVX512
void PlacePlanesOnAvx512(int version, const Line *free, Line *dark, BitReader bits);
void TransposeOnAvx512(const Line *columns, Line *rows, int n);
#endif

}  // namespace vqqr::lines
