#include "ecc/ecc.h"
#include "ecc/galois.h"

namespace vqqr {
namespace {

// Remainder of D(x) * x^n divided by g(x), the first data codeword being the
// highest coefficient of D; remainder[k] is the coefficient of x^k.
void ComputeRemainder(const uint8_t *data, int32_t dataCount, const Polynomial &g, int n,
                      uint8_t *remainder) {
    for (int k = 0; k < n; ++k) remainder[k] = 0;
    for (int32_t i = 0; i < dataCount; ++i) {
        const uint8_t f = remainder[n - 1] ^ data[i];
        for (int k = n - 1; k >= 1; --k) remainder[k] = remainder[k - 1] ^ GfMultiply(g[k], f);
        remainder[0] = GfMultiply(g[0], f);
    }
}

// Data first, then the remainder from its highest power down.
void WriteBlockOutput(const uint8_t *data, int32_t dataCount, const uint8_t *remainder, int n,
                      uint8_t *out) {
    if (out != data) {
        for (int32_t i = 0; i < dataCount; ++i) out[i] = data[i];
    }
    for (int k = 0; k < n; ++k) out[dataCount + k] = remainder[n - 1 - k];
}

}  // namespace

ResultCode RsEncode(const uint8_t *data, uint8_t *out, int32_t dataCount, int32_t ecCount) {
    uint8_t remainder[kMaxGeneratorDegree];
    ComputeRemainder(data, dataCount, kGenerators.byCount[ecCount], ecCount, remainder);
    WriteBlockOutput(data, dataCount, remainder, ecCount, out);
    return kResultOk;
}

}  // namespace vqqr
