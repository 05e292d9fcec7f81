#include "ecc/reed_solomon.h"

#include "core/cpu.h"
#include "ecc/ecc.h"
#include "ecc/galois.h"

namespace vqqr {
namespace {

// One step of the division, for a remainder held highest power first in a
// register of kRsRegisterBytes bytes (byte j the coefficient of x^(n-1-j),
// the bytes from n on zero): with f = byte 0 XOR the next data codeword, the
// register moves up one byte and takes f * g(x) without its leading term.
// The product row of f is the row of its high nibble XOR that of its low one.
struct StepRows {
    uint8_t high[16][kRsRegisterBytes];  // (h << 4) * g, in register order
    uint8_t low[16][kRsRegisterBytes];   // l * g
};

struct StepTables {
    StepRows byCount[kMaxGeneratorDegree + 1];  // entry 0 unused
};

constexpr StepTables BuildStepTables() {
    StepTables t{};
    for (int n = 1; n <= kMaxGeneratorDegree; ++n) {
        const Polynomial &g = kGenerators.byCount[n];
        for (int v = 0; v < 16; ++v) {
            for (int j = 0; j < n; ++j) {
                t.byCount[n].high[v][j] = GfMultiply(static_cast<uint8_t>(v << 4), g[n - 1 - j]);
                t.byCount[n].low[v][j] = GfMultiply(static_cast<uint8_t>(v), g[n - 1 - j]);
            }
        }
    }
    return t;
}

constexpr StepTables kStepTables = BuildStepTables();

#if VQ_SSE2
struct Register {
    __m128i low, high;  // bytes 0..15 and 16..31
};

// The register moved up one byte, XOR f * g(x).
inline void ShiftAndAdd(Register &r, unsigned f, const StepRows &rows) {
    const __m128i *h = reinterpret_cast<const __m128i *>(rows.high[f >> 4]);
    const __m128i *l = reinterpret_cast<const __m128i *>(rows.low[f & 15]);
    const __m128i low = _mm_or_si128(_mm_srli_si128(r.low, 1), _mm_slli_si128(r.high, 15));
    r.low = _mm_xor_si128(low, _mm_xor_si128(_mm_loadu_si128(h), _mm_loadu_si128(l)));
    r.high = _mm_xor_si128(_mm_srli_si128(r.high, 1), _mm_xor_si128(_mm_loadu_si128(h + 1), _mm_loadu_si128(l + 1)));
}

// f * g(x) for every f, in register order: one load a half where the two
// nibble rows take two, for divisions whose steps outnumber the 256 rows
// (kProductRowsFrom).
struct ProductRows {
    alignas(16) uint8_t of[256][kRsRegisterBytes];

    explicit ProductRows(const StepRows &rows) {
        for (int f = 0; f < 256; ++f) {
            const __m128i *h = reinterpret_cast<const __m128i *>(rows.high[f >> 4]);
            const __m128i *l = reinterpret_cast<const __m128i *>(rows.low[f & 15]);
            __m128i *out = reinterpret_cast<__m128i *>(of[f]);
            _mm_store_si128(out, _mm_xor_si128(_mm_loadu_si128(h), _mm_loadu_si128(l)));
            _mm_store_si128(out + 1, _mm_xor_si128(_mm_loadu_si128(h + 1), _mm_loadu_si128(l + 1)));
        }
    }
};

// Steps of a division from which it builds its ProductRows: each saves
// about a dozen instructions, the rows take about 2,500.
inline constexpr int32_t kProductRowsFrom = 512;

inline void ShiftAndAdd(Register &r, unsigned f, const ProductRows &rows) {
    const __m128i *p = reinterpret_cast<const __m128i *>(rows.of[f]);
    const __m128i low = _mm_or_si128(_mm_srli_si128(r.low, 1), _mm_slli_si128(r.high, 15));
    r.low = _mm_xor_si128(low, _mm_load_si128(p));
    r.high = _mm_xor_si128(_mm_srli_si128(r.high, 1), _mm_load_si128(p + 1));
}

inline void Clear(Register &r) { r.low = r.high = _mm_setzero_si128(); }

// The register to row `first` of `remainders`, its bytes in order.
inline void StoreRow(const Register &r, uint8_t (*remainders)[kRsRegisterBytes], int32_t first) {
    _mm_store_si128(reinterpret_cast<__m128i *>(remainders[first]), r.low);
    _mm_store_si128(reinterpret_cast<__m128i *>(remainders[first] + 16), r.high);
}

// Byte j of the register to out[j * stride], j < n.
inline void Store(const Register &r, uint8_t *out, int n, int32_t stride) {
    alignas(16) uint8_t bytes[kRsRegisterBytes];
    StoreRow(r, &bytes, 0);
    for (int j = 0; j < n; ++j) out[j * stride] = bytes[j];
}
#else
struct Register {
    uint8_t bytes[kRsRegisterBytes];
};

inline void Step(Register &r, uint8_t codeword, const StepRows &rows) {
    const unsigned f = r.bytes[0] ^ codeword;
    for (int j = 0; j + 1 < kRsRegisterBytes; ++j) {
        r.bytes[j] = r.bytes[j + 1] ^ rows.high[f >> 4][j] ^ rows.low[f & 15][j];
    }
    r.bytes[kRsRegisterBytes - 1] = rows.high[f >> 4][kRsRegisterBytes - 1] ^ rows.low[f & 15][kRsRegisterBytes - 1];
}

inline void Clear(Register &r) {
    for (uint8_t &b : r.bytes) b = 0;
}

inline void Store(const Register &r, uint8_t *out, int n, int32_t stride) {
    for (int j = 0; j < n; ++j) out[j * stride] = r.bytes[j];
}
#endif

// Blocks first .. first + kCount - 1 (kCount at most kParallelBlocks), each
// in a register of its own, by the step rows given (StepRows or
// ProductRows); their remainders go to ec as ComputeRemainders writes them.
// A count known when compiling keeps the registers out of memory.
#if VQ_SSE2
// Byte 0 of f * g(x) in register order.
inline unsigned FirstProductByte(const StepRows &rows, unsigned f) {
    return rows.high[f >> 4][0] ^ rows.low[f & 15][0];
}
inline unsigned FirstProductByte(const ProductRows &rows, unsigned f) { return rows.of[f][0]; }

// The step of factor f, given: returns the factor of the next step, byte 1
// of the register before this one XOR byte 0 of f's product XOR the next
// codeword, so that from one factor to the next there are only a byte load
// and a XOR, and the register's own byte is read beside them.
template <typename Rows>
inline unsigned StepBy(Register &r, unsigned f, unsigned nextCodeword, const Rows &rows) {
    const unsigned second = static_cast<unsigned>(_mm_cvtsi128_si32(r.low)) >> 8 & 0xFF;
    const unsigned next = (second ^ nextCodeword) ^ FirstProductByte(rows, f);
    ShiftAndAdd(r, f, rows);
    return next;
}

// With `remainders`, each block's register goes to its row there instead.
template <int kCount, typename Rows>
void DivideSideBySide(const InterleavedBlocks &in, int32_t first, const Rows &rows, int ecCount, uint8_t *ec,
                      uint8_t (*remainders)[kRsRegisterBytes]) {
    Register r[kCount];
    unsigned f[kCount];
    const int32_t k = in.dataCount;
    for (int b = 0; b < kCount; ++b) {
        Clear(r[b]);
        f[b] = k > 0 ? in.Row(0)[first + b] : first + b >= in.longFrom ? in.LongRow()[first + b] : 0;
    }
    for (int32_t t = 0; t + 1 < k; ++t) {
        const uint8_t *next = in.Row(t + 1) + first;
        for (int b = 0; b < kCount; ++b) f[b] = StepBy(r[b], f[b], next[b], rows);
    }
    for (int b = 0; b < kCount; ++b) {
        const bool longer = first + b >= in.longFrom;
        if (k > 0) f[b] = StepBy(r[b], f[b], longer ? in.LongRow()[first + b] : 0u, rows);
        if (longer) StepBy(r[b], f[b], 0u, rows);
        if (remainders != nullptr) {
            StoreRow(r[b], remainders, first + b);
        } else {
            Store(r[b], ec + first + b, ecCount, in.blocks);
        }
    }
}
#else
template <int kCount, typename Rows>
void DivideSideBySide(const InterleavedBlocks &in, int32_t first, const Rows &rows, int ecCount, uint8_t *ec,
                      uint8_t (*)[kRsRegisterBytes]) {
    Register r[kCount];
    for (Register &each : r) Clear(each);
    for (int32_t t = 0; t < in.dataCount; ++t) {
        const uint8_t *row = in.Row(t) + first;
        for (int b = 0; b < kCount; ++b) Step(r[b], row[b], rows);
    }
    for (int b = 0; b < kCount; ++b) {
        if (first + b >= in.longFrom) Step(r[b], in.LongRow()[first + b], rows);
        Store(r[b], ec + first + b, ecCount, in.blocks);
    }
}
#endif

// The remainders of the blocks to ec: where SSE2 is at hand and they come
// at least 16 blocks of at least 16 codewords, each register to a row of
// its own and then all transposed; else each byte to its place.
template <typename Rows>
void DivideAll(const InterleavedBlocks &in, const Rows &rows, int32_t ecCount, uint8_t *ec) {
    static_assert(kParallelBlocks == 2 || kParallelBlocks == 4);
#if VQ_SSE2
    alignas(16) uint8_t remainderRows[kMaxBlocks][kRsRegisterBytes];
    const bool transposed = in.blocks >= kTransposeTile && ecCount >= kTransposeTile;
    uint8_t(*remainders)[kRsRegisterBytes] = transposed ? remainderRows : nullptr;
#else
    uint8_t(*remainders)[kRsRegisterBytes] = nullptr;
#endif
    int32_t b = 0;
    for (; b + kParallelBlocks <= in.blocks; b += kParallelBlocks) {
        DivideSideBySide<kParallelBlocks>(in, b, rows, ecCount, ec, remainders);
    }
    const int32_t rest = in.blocks - b;
    if constexpr (kParallelBlocks == 4) {
        if (rest == 3) DivideSideBySide<3>(in, b, rows, ecCount, ec, remainders);
        if (rest == 2) DivideSideBySide<2>(in, b, rows, ecCount, ec, remainders);
    }
    if (rest == 1) DivideSideBySide<1>(in, b, rows, ecCount, ec, remainders);
#if VQ_SSE2
    if (transposed) TransposeRows([&](int32_t j) { return remainderRows[j]; }, in.blocks, ecCount, ec);
#endif
}

#if VQ_SSE2
// In a frame of its own, so that only these divisions hold the 8 KB rows.
[[gnu::noinline]] void DivideByProductRows(const InterleavedBlocks &in, const StepRows &steps, int32_t ecCount,
                                           uint8_t *ec) {
    const ProductRows rows(steps);
    DivideAll(in, rows, ecCount, ec);
}
#endif

// The baseline, and the plain twin of the vector bodies.
void DivideOnBaseline(const InterleavedBlocks &in, int32_t ecCount, uint8_t *ec) {
    const StepRows &rows = kStepTables.byCount[ecCount];
#if VQ_SSE2
    if (in.dataCount * in.blocks >= kProductRowsFrom) return DivideByProductRows(in, rows, ecCount, ec);
#endif
    DivideAll(in, rows, ecCount, ec);
}

constexpr bool ListsEveryEcCount() {
    for (const EcBlockRow &row : kEcBlockTable) {
        if (!SymbolEcCounts::Holds(row.total1 - row.data1)) return false;
    }
    return true;
}
static_assert(ListsEveryEcCount(), "SymbolEcCounts: a block of the table has another count");

// The blocks of the avx512 path's divisions that the avx2 sums of terms take
// (ComputeRemainders): from 2 to 6 blocks, or up to 10 of at least 64 data
// codewords.
inline constexpr int32_t kLeastBlocksByTerms = 2;
inline constexpr int32_t kMostBlocksByTerms = 6;
inline constexpr int32_t kMostLongBlocksByTerms = 10;
inline constexpr int32_t kLongBlockData = 64;

}  // namespace

void ComputeRemainders(const uint8_t *data, int32_t blocks, int32_t longFrom, int32_t dataCount, int32_t ecCount,
                       uint8_t *ec, CpuPath path) {
    const InterleavedBlocks in{data, blocks, longFrom, dataCount};
#if VQ_AVX2
    // The processors of the avx512 path run the avx2 bodies too, and the
    // avx2 sums of terms divide few blocks faster than the avx512 bodies:
    // measured, 5-M (two blocks of 43) in 60 ns against 141, 20-L (eight of
    // 107) in 410 against 627, but 12-M (eight of 36) in 209 against 168 and
    // a lone block about as fast.
    if (path == CpuPath::kAvx512 && in.blocks >= kLeastBlocksByTerms &&
        (in.blocks <= kMostBlocksByTerms || (in.blocks <= kMostLongBlocksByTerms && dataCount >= kLongBlockData)) &&
        DivideOnAvx2(in, ecCount, ec)) {
        return;
    }
#endif
#if VQ_AVX512
    if (path == CpuPath::kAvx512 && DivideOnAvx512(in, ecCount, ec)) return;
#endif
#if VQ_AVX2
    // The divisions that the avx512 bodies leave (a few blocks of more than
    // 18 error correction codewords) too.
    if ((path == CpuPath::kAvx2 || path == CpuPath::kAvx512) && DivideOnAvx2(in, ecCount, ec)) return;
#endif
    static_cast<void>(path);
    DivideOnBaseline(in, ecCount, ec);
}

}  // namespace vqqr
