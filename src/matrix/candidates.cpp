#include "matrix/candidates.h"

#include "core/cpu.h"

namespace vqqr {
namespace scoring {

// The baseline's four words: a vector where the compiler keeps vectors in
// registers (SSE2, or any 64-bit machine), else plain words.
#if defined(VQ_PORTABLE) || (defined(__i386__) && !VQ_SSE2)
using Quad = WordQuad;
#elif VQ_SSE2
// Two words in each of two 128-bit vectors, which the compiler keeps as
// they are (a 256-bit vector of its vector extension it splits on its own).
typedef uint64_t Pair __attribute__((vector_size(16)));
struct PairQuad {
    Pair pair[2];
    PairQuad() = default;
    PairQuad(uint64_t a, uint64_t b, uint64_t c, uint64_t d) : pair{Pair{a, b}, Pair{c, d}} {}
    PairQuad(Pair l, Pair h) : pair{l, h} {}
    uint64_t operator[](int i) const { return pair[i / 2][i % 2]; }
};
inline PairQuad operator&(const PairQuad &a, const PairQuad &b) { return {a.pair[0] & b.pair[0], a.pair[1] & b.pair[1]}; }
inline PairQuad operator|(const PairQuad &a, const PairQuad &b) { return {a.pair[0] | b.pair[0], a.pair[1] | b.pair[1]}; }
inline PairQuad operator^(const PairQuad &a, const PairQuad &b) { return {a.pair[0] ^ b.pair[0], a.pair[1] ^ b.pair[1]}; }
inline PairQuad operator+(const PairQuad &a, const PairQuad &b) { return {a.pair[0] + b.pair[0], a.pair[1] + b.pair[1]}; }
inline PairQuad operator-(const PairQuad &a, const PairQuad &b) { return {a.pair[0] - b.pair[0], a.pair[1] - b.pair[1]}; }
inline PairQuad operator~(const PairQuad &a) { return {~a.pair[0], ~a.pair[1]}; }
inline PairQuad operator>>(const PairQuad &a, int k) { return {a.pair[0] >> k, a.pair[1] >> k}; }
inline PairQuad operator<<(const PairQuad &a, int k) { return {a.pair[0] << k, a.pair[1] << k}; }
using Quad = PairQuad;
#else
using Quad = VectorQuad;
#endif
using Lanes = LanesOf<Quad>;

namespace {

// Per 4-bit group, the number of set bits (0..4).
[[gnu::always_inline]] inline Lanes NibbleCounts(const Lanes &v) {
    const Lanes twos = v - ((v >> 1) & Lanes::Broadcast(0x5555555555555555ull));
    return (twos & Lanes::Broadcast(0x3333333333333333ull)) + ((twos >> 2) & Lanes::Broadcast(0x3333333333333333ull));
}
// Per byte, the sum of its two 4-bit counts, each at most 7: their sum fits
// the low group, so one addition folds them.
[[gnu::always_inline]] inline Lanes NibblesToBytes(const Lanes &nibbles) {
    return (nibbles + (nibbles >> 4)) & Lanes::Broadcast(0x0F0F0F0F0F0F0F0Full);
}
// The same for 4-bit counts of at most 15.
[[gnu::always_inline]] inline Lanes WideNibblesToBytes(const Lanes &nibbles) {
    return (nibbles & Lanes::Broadcast(0x0F0F0F0F0F0F0F0Full)) +
           ((nibbles >> 4) & Lanes::Broadcast(0x0F0F0F0F0F0F0F0Full));
}
}  // namespace

// The words of a line (at most three: 3 * 4 = 12 in a 4-bit group) counted
// a 4-bit group at a time, then widened once.
template <>
struct WordCounts<Lanes> {
    template <int W>
    [[gnu::always_inline]] static Lanes Sum(const Lanes *v) {
        static_assert(W >= 1 && W <= kLineWords && 4 * kLineWords <= 15);
        Lanes nibbles = NibbleCounts(v[0]);
        for (int w = 1; w < W; ++w) nibbles = nibbles + NibbleCounts(v[w]);
        return W == 1 ? NibblesToBytes(nibbles) : WideNibblesToBytes(nibbles);
    }
};

// Per byte, the number of set bits (0..8).
template <>
[[gnu::always_inline]] inline Lanes Lanes::Counts(const Lanes &v) {
    return NibblesToBytes(NibbleCounts(v));
}
// Byte counts of at most 255 into 16-bit counts.
template <>
[[gnu::always_inline]] inline Lanes Lanes::Widen(const Lanes &bytes) {
    return (bytes & Broadcast(0x00FF00FF00FF00FFull)) + ((bytes >> 8) & Broadcast(0x00FF00FF00FF00FFull));
}
// Sum of the four 16-bit counts of each lane.
template <>
void Lanes::Totals(const Lanes &counts, int32_t (&out)[kCandidates]) {
    uint64_t v[kCandidates];
    Store(counts, v);
    for (int k = 0; k < kCandidates; ++k) {
        out[k] = static_cast<int32_t>((v[k] & 0xFFFF) + ((v[k] >> 16) & 0xFFFF) + ((v[k] >> 32) & 0xFFFF) + (v[k] >> 48));
    }
}

namespace {

// Each scorer once, in a frame of its own.
template <int kScorer>
[[gnu::noinline]] void ScoreOnBaseline(const SymbolWorkspace &ws, int version, uint16_t ecLevel,
                                       int32_t (&score)[kCandidates]) {
    Score<Lanes, kScorer>(ws, version, ecLevel, score);
}

struct OnBaseline {
    template <int kScorer>
    static void Run(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
        ScoreOnBaseline<kScorer>(ws, version, ecLevel, score);
    }
};

}  // namespace
}  // namespace scoring

void ScoreMaskCandidates(const SymbolWorkspace &ws, int version, uint16_t ecLevel, CpuPath path, int32_t (&score)[8]) {
#if VQ_AVX512
    if (path == CpuPath::kAvx512) return scoring::ScoreCandidatesOnAvx512(ws, version, ecLevel, score);
#endif
#if VQ_AVX2
    if (path == CpuPath::kAvx2) return scoring::ScoreCandidatesOnAvx2(ws, version, ecLevel, score);
#endif
    static_cast<void>(path);
    scoring::ScoreWithScorerFor<scoring::OnBaseline>(ws, version, ecLevel, score);
}

}  // namespace vqqr
