#include "ecc/ecc.h"
#include "ecc/galois.h"

#include "core/cpu.h"

namespace vqqr {
namespace {

// Remainder of D(x) * x^n divided by g(x), the first data codeword being the
// highest coefficient of D; remainder[k] is the coefficient of x^k.
void DivideByGenerator(const uint8_t *data, int32_t dataCount, const Polynomial &g, int n,
                       uint8_t *remainder) {
    for (int k = 0; k < n; ++k) remainder[k] = 0;
    for (int32_t i = 0; i < dataCount; ++i) {
        const uint8_t f = remainder[n - 1] ^ data[i];
        for (int k = n - 1; k >= 1; --k) remainder[k] = remainder[k - 1] ^ GfMultiply(g[k], f);
        remainder[0] = GfMultiply(g[0], f);
    }
}

// One step of the division, for a remainder held highest power first in a
// register of kRsRegisterBytes bytes (byte j the coefficient of x^(n-1-j),
// the bytes from n on zero): with f = byte 0 XOR the next data codeword, the
// register moves up one byte and takes f * g(x) without its leading term.
// The product row of f is the row of its high nibble XOR that of its low one.
constexpr int kRsRegisterBytes = 32;

struct StepRows {
    uint8_t high[16][kRsRegisterBytes];  // (h << 4) * g, in register order
    uint8_t low[16][kRsRegisterBytes];   // l * g
};

struct StepTables {
    StepRows byCount[kRsRegisterBytes + 1];  // entry 0 unused
};

constexpr StepTables BuildStepTables() {
    StepTables t{};
    for (int n = 1; n <= kRsRegisterBytes; ++n) {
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

// Blocks divided side by side, so that their independent steps overlap.
constexpr int kParallelBlocks = sizeof(void *) >= 8 ? 4 : 2;

#if VQ_SSE2
struct Register {
    __m128i low, high;  // bytes 0..15 and 16..31
};

inline void Step(Register &r, uint8_t codeword, const StepRows &rows) {
    const unsigned f = (static_cast<unsigned>(_mm_cvtsi128_si32(r.low)) ^ codeword) & 0xFF;
    const __m128i *h = reinterpret_cast<const __m128i *>(rows.high[f >> 4]);
    const __m128i *l = reinterpret_cast<const __m128i *>(rows.low[f & 15]);
    const __m128i low = _mm_or_si128(_mm_srli_si128(r.low, 1), _mm_slli_si128(r.high, 15));
    r.low = _mm_xor_si128(low, _mm_xor_si128(_mm_loadu_si128(h), _mm_loadu_si128(l)));
    r.high = _mm_xor_si128(_mm_srli_si128(r.high, 1), _mm_xor_si128(_mm_loadu_si128(h + 1), _mm_loadu_si128(l + 1)));
}

inline void Clear(Register &r) { r.low = r.high = _mm_setzero_si128(); }

inline void Store(const Register &r, uint8_t *out, int n) {
    alignas(16) uint8_t bytes[kRsRegisterBytes];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), r.low);
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes + 16), r.high);
    for (int j = 0; j < n; ++j) out[j] = bytes[j];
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

inline void Store(const Register &r, uint8_t *out, int n) {
    for (int j = 0; j < n; ++j) out[j] = r.bytes[j];
}
#endif

// `count` (at most kParallelBlocks) blocks of dataCount codewords, block b at
// data + b * dataCount; its ecCount remainder codewords, highest power first,
// go to ec + b * ecStride.
void DivideSideBySide(const uint8_t *data, int32_t dataCount, int count, int ecCount, uint8_t *ec,
                      int ecStride) {
    const StepRows &rows = kStepTables.byCount[ecCount];
    Register r[kParallelBlocks];
    for (Register &each : r) Clear(each);
    if (count == kParallelBlocks) {
        for (int32_t i = 0; i < dataCount; ++i) {
            for (int b = 0; b < kParallelBlocks; ++b) Step(r[b], data[b * dataCount + i], rows);
        }
    } else {
        for (int32_t i = 0; i < dataCount; ++i) {
            for (int b = 0; b < count; ++b) Step(r[b], data[b * dataCount + i], rows);
        }
    }
    for (int b = 0; b < count; ++b) Store(r[b], ec + b * ecStride, ecCount);
}

}  // namespace

void ComputeRemainder(const uint8_t *data, int32_t dataCount, int32_t blocks, int32_t ecCount, uint8_t *ec,
                       int32_t ecStride) {
    if (ecCount > kRsRegisterBytes) {
        uint8_t remainder[kMaxGeneratorDegree];
        for (int32_t b = 0; b < blocks; ++b) {
            DivideByGenerator(data + b * dataCount, dataCount, kGenerators.byCount[ecCount], ecCount, remainder);
            for (int k = 0; k < ecCount; ++k) ec[b * ecStride + k] = remainder[ecCount - 1 - k];
        }
        return;
    }
    for (int32_t b = 0; b < blocks; b += kParallelBlocks) {
        const int count = blocks - b < kParallelBlocks ? blocks - b : kParallelBlocks;
        DivideSideBySide(data + b * dataCount, dataCount, count, ecCount, ec + b * ecStride, ecStride);
    }
}

namespace {

// Data first, then the remainder, highest power first.
void WriteBlockOutput(const uint8_t *data, int32_t dataCount, const uint8_t *remainder, int n, uint8_t *out) {
    if (out != data) {
        for (int32_t i = 0; i < dataCount; ++i) out[i] = data[i];
    }
    for (int k = 0; k < n; ++k) out[dataCount + k] = remainder[k];
}

}  // namespace

// The remainder is computed before anything is written, as out may be data.
ResultCode RsEncode(const uint8_t *data, uint8_t *out, int32_t dataCount, int32_t ecCount) {
    uint8_t remainder[kMaxGeneratorDegree];
    ComputeRemainder(data, dataCount, 1, ecCount, remainder, ecCount);
    WriteBlockOutput(data, dataCount, remainder, ecCount, out);
    return kResultOk;
}

}  // namespace vqqr
