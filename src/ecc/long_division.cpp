#include "ecc/ecc.h"
#include "ecc/galois.h"

namespace vqqr {

// remainder[k] is the coefficient of x^k; each step takes the next data
// codeword into the coefficient leaving at the top.
void DivideByGenerator(const uint8_t *data, int32_t dataCount, int32_t ecCount, uint8_t *ec) {
    const Polynomial &g = kGenerators.byCount[ecCount];
    uint8_t remainder[kMaxGeneratorDegree] = {};
    for (int32_t i = 0; i < dataCount; ++i) {
        const uint8_t f = remainder[ecCount - 1] ^ data[i];
        for (int k = ecCount - 1; k >= 1; --k) remainder[k] = remainder[k - 1] ^ GfMultiply(g[k], f);
        remainder[0] = GfMultiply(g[0], f);
    }
    for (int k = 0; k < ecCount; ++k) ec[k] = remainder[ecCount - 1 - k];
}

}  // namespace vqqr
