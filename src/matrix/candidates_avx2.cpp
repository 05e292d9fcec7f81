// The mask scorer's avx2 body: the lanes in two 256-bit vectors, their bits
// counted by byte shuffles (VPSHUFB) and summed by VPSADBW. Chosen by
// ScoreMaskCandidates (candidates.cpp), whose baseline is its plain twin.
#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>

#include "matrix/candidates.h"

namespace vqqr::scoring {
namespace {

using Quad = VectorQuad;

// Per byte of v, the entry of `table` at each of its 4-bit halves, added: a
// VPSHUFB a half. With the table of bit counts, 6 instructions where the
// shifts and masks of NibbleCounts and NibblesToBytes take 11.
[[gnu::target("avx2")]] inline Quad ShuffleNibbleSums(Quad v, Quad table) {
    const __m256i nibbles = _mm256_set1_epi8(0x0F);
    const __m256i x = reinterpret_cast<__m256i>(v);
    const __m256i t = reinterpret_cast<__m256i>(table);
    const __m256i low = _mm256_shuffle_epi8(t, _mm256_and_si256(x, nibbles));
    const __m256i high = _mm256_shuffle_epi8(t, _mm256_and_si256(_mm256_srli_epi64(x, 4), nibbles));
    return reinterpret_cast<Quad>(_mm256_add_epi8(low, high));
}
// Per 64-bit lane, the sum of its eight bytes (VPSADBW).
[[gnu::target("avx2")]] inline Quad SumLaneBytes(Quad v) {
    return reinterpret_cast<Quad>(_mm256_sad_epu8(reinterpret_cast<__m256i>(v), _mm256_setzero_si256()));
}
// The bits set in 0..15, a byte each, in both 128-bit halves; and twice those.
inline constexpr Quad kNibbleBitCounts = {0x0302020102010100ull, 0x0403030203020201ull, 0x0302020102010100ull,
                                          0x0403030203020201ull};
inline constexpr Quad kTwiceNibbleBitCounts = kNibbleBitCounts + kNibbleBitCounts;

}  // namespace

using ShuffleLanes = LanesOf<Quad, true>;

template <>
[[gnu::target("avx2")]] inline ShuffleLanes ShuffleLanes::Counts(const ShuffleLanes &v) {
    return {{ShuffleNibbleSums(v.half[0], kNibbleBitCounts), ShuffleNibbleSums(v.half[1], kNibbleBitCounts)}};
}
// A byte holds at most 8 + 2 * 8 = 24.
template <>
[[gnu::target("avx2")]] inline ShuffleLanes ShuffleLanes::RunCounts(const ShuffleLanes &windows,
                                                                    const ShuffleLanes &firsts) {
    return Counts(windows) + ShuffleLanes{{ShuffleNibbleSums(firsts.half[0], kTwiceNibbleBitCounts),
                                           ShuffleNibbleSums(firsts.half[1], kTwiceNibbleBitCounts)}};
}
// Byte counts into whole counts per lane.
template <>
[[gnu::target("avx2")]] inline ShuffleLanes ShuffleLanes::Widen(const ShuffleLanes &bytes) {
    return {{SumLaneBytes(bytes.half[0]), SumLaneBytes(bytes.half[1])}};
}
template <>
void ShuffleLanes::Totals(const ShuffleLanes &counts, int32_t (&out)[kCandidates]) {
    uint64_t v[kCandidates];
    Store(counts, v);
    for (int k = 0; k < kCandidates; ++k) out[k] = static_cast<int32_t>(v[k]);
}

namespace {

// Each scorer once, in a frame of its own, flattened, so that the counting
// members of ShuffleLanes, built for this path alone, are inlined into it.
template <int kScorer>
[[gnu::noinline, gnu::flatten, gnu::target("avx2")]] void ScoreOnAvx2(const SymbolWorkspace &ws, int version,
                                                                      uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    Score<ShuffleLanes, kScorer>(ws, version, ecLevel, score);
}

struct OnAvx2 {
    template <int kScorer>
    static void Run(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
        ScoreOnAvx2<kScorer>(ws, version, ecLevel, score);
    }
};

}  // namespace

void ScoreCandidatesOnAvx2(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    ScoreWithScorerFor<OnAvx2>(ws, version, ecLevel, score);
}

}  // namespace vqqr::scoring
#endif
