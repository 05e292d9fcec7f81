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
class BitReader {
public:
    // `bytes` holds the codewords followed by 9 zero bytes. The free cells
    // take at most 7 bits past the codewords (the remainder bits), so that a
    // read from there, of a Word and one byte, stays within the zeros.
    explicit BitReader(const uint8_t *bytes) : bytes_(bytes) {}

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
    uint32_t position_ = 0;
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

// The bodies of the processor paths: the walk with the bit operations of
// BMI2 and GFNI, and the transpose of column lines into row lines in the
// widest vectors of each path.
#if VQ_AVX2
void TransposeOnAvx2(const Line *columns, Line *rows, int n);
#endif
#if VQ_AVX512
void PlacePlanesOnAvx512(int version, const Line *free, Line *dark, BitReader bits);
void TransposeOnAvx512(const Line *columns, Line *rows, int n);
#endif

// The avx2 path's walk, without BMI2 (planes_avx2.cpp); the 32-bit builds'
// avx2 path walks on the baseline.
#if VQ_AVX2 && defined(__x86_64__)
void PlacePlanesOnAvx2(int version, const Line *free, Line *dark, BitReader bits);
#endif

}  // namespace vqqr::lines
