// The mask scorer's avx512 body: the lanes in one 512-bit register, their
// bits counted by VPOPCNTQ. Chosen by ScoreMaskCandidates (candidates.cpp),
// whose baseline is its plain twin.
#include "core/cpu.h"
#if VQ_AVX512
#include <immintrin.h>

#include "matrix/candidates.h"

namespace vqqr::scoring {
namespace {

typedef uint64_t Octet __attribute__((vector_size(64)));

// One 512-bit register, counted a lane at a time by VPOPCNTQ: the counts
// are whole from the start. Its counting members are built for the avx512
// path alone and reach the scorer through the flattened body of that path.
struct WideLanes {
    Octet v;

    static constexpr int32_t kCountLimit = INT32_MAX;

    // By VPBROADCASTQ itself: GCC builds {x, x, ..., x} of a computed x a
    // lane at a time, by eight masked broadcasts.
    [[gnu::always_inline]] static WideLanes Broadcast(uint64_t x);
    [[gnu::always_inline]] static WideLanes Load(const uint64_t (&x)[kCandidates]) {
        WideLanes r;
        std::memcpy(&r.v, x, sizeof r.v);
        return r;
    }
    [[gnu::always_inline]] static void Store(const WideLanes &a, uint64_t (&x)[kCandidates]) {
        std::memcpy(x, &a.v, sizeof a.v);
    }
    [[gnu::always_inline]] static WideLanes Select(uint8_t lanes, uint64_t v) {
        constexpr Octet kLane = {0, 1, 2, 3, 4, 5, 6, 7};
        return {(0 - (((Octet{} + lanes) >> kLane) & 1)) & v};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static bool Any(const WideLanes &a) {
        return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(a.v), reinterpret_cast<__m512i>(a.v)) != 0;
    }
    [[gnu::always_inline]] static WideLanes Counts(const WideLanes &a);
    [[gnu::always_inline]] static WideLanes Widen(const WideLanes &counts) { return counts; }
    [[gnu::always_inline]] static void Totals(const WideLanes &counts, int32_t (&out)[kCandidates]) {
        for (int k = 0; k < kCandidates; ++k) out[k] = static_cast<int32_t>(counts.v[k]);
    }
};

// The members built for the avx512 path write their vectors through
// references: GCC may leave them out of line where the helpers of
// candidates.h, which have no target of their own, call them (as it does
// at -O0), and a vector returned in a register would cross the call in one
// whose width the two sides see apart (the caller took only the low 128
// bits of a broadcast so).
[[gnu::target(VQ_AVX512_TARGET)]] inline void BroadcastInto(Octet &out, uint64_t x) {
    out = reinterpret_cast<Octet>(_mm512_set1_epi64(static_cast<long long>(x)));
}
[[gnu::target(VQ_AVX512_TARGET)]] inline void CountsInto(Octet &out, const Octet &a) {
    out = reinterpret_cast<Octet>(_mm512_popcnt_epi64(reinterpret_cast<__m512i>(a)));
}
[[gnu::always_inline]] inline WideLanes WideLanes::Broadcast(uint64_t x) {
    WideLanes r;
    BroadcastInto(r.v, x);
    return r;
}
[[gnu::always_inline]] inline WideLanes WideLanes::Counts(const WideLanes &a) {
    WideLanes r;
    CountsInto(r.v, a.v);
    return r;
}

[[gnu::always_inline]] inline WideLanes operator&(const WideLanes &a, const WideLanes &b) { return {a.v & b.v}; }
[[gnu::always_inline]] inline WideLanes operator|(const WideLanes &a, const WideLanes &b) { return {a.v | b.v}; }
[[gnu::always_inline]] inline WideLanes operator^(const WideLanes &a, const WideLanes &b) { return {a.v ^ b.v}; }
[[gnu::always_inline]] inline WideLanes operator+(const WideLanes &a, const WideLanes &b) { return {a.v + b.v}; }
[[gnu::always_inline]] inline WideLanes operator~(const WideLanes &a) { return {~a.v}; }
[[gnu::always_inline]] inline WideLanes operator>>(const WideLanes &a, int k) { return {a.v >> k}; }
[[gnu::always_inline]] inline WideLanes operator<<(const WideLanes &a, int k) { return {a.v << k}; }

// Each scorer once, in a frame of its own, flattened, so that the counting
// members of WideLanes, built for this path alone, are inlined into it.
template <int kScorer>
[[gnu::noinline, gnu::flatten, gnu::target(VQ_AVX512_TARGET)]] void ScoreOnAvx512(const SymbolWorkspace &ws,
                                                                                  int version, uint16_t ecLevel,
                                                                                  int32_t (&score)[kCandidates]) {
    Score<WideLanes, kScorer>(ws, version, ecLevel, score);
}

struct OnAvx512 {
    template <int kScorer>
    static void Run(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
        ScoreOnAvx512<kScorer>(ws, version, ecLevel, score);
    }
};

}  // namespace

void ScoreCandidatesOnAvx512(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    ScoreWithScorerFor<OnAvx512>(ws, version, ecLevel, score);
}

}  // namespace vqqr::scoring
#endif
