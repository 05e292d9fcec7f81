// GF(256) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and
// the Reed-Solomon generator polynomials, all computed at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace vqqr {

inline constexpr uint32_t kPrimitivePolynomial = 0x11D;

struct GfTables {
    // exp[i] = alpha^(i mod 255) for i = 0..510, so a sum of two logarithms
    // (at most 508) needs no reduction.
    std::array<uint8_t, 511> exp{};
    // log[v] = the smallest i with exp[i] = v; log[0] is unused.
    std::array<uint8_t, 256> log{};
};

constexpr GfTables BuildFieldTables() {
    GfTables t;
    uint32_t x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<uint8_t>(x);
        t.exp[i + 255] = static_cast<uint8_t>(x);
        x <<= 1;
        if (x & 0x100) x ^= kPrimitivePolynomial;
    }
    t.exp[510] = 1;
    for (int i = 254; i >= 0; --i) t.log[t.exp[i]] = static_cast<uint8_t>(i);
    return t;
}

inline constexpr GfTables kGf = BuildFieldTables();

constexpr uint8_t GfMultiply(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return kGf.exp[kGf.log[a] + kGf.log[b]];
}

// The most error correction codewords of a block (kMaxBlockEcCodewords).
inline constexpr int kMaxGeneratorDegree = 30;

// Coefficients ascending by power; index n holds the leading 1 of a degree-n
// polynomial.
using Polynomial = std::array<uint8_t, kMaxGeneratorDegree + 1>;

// result = a * b, where a has degree da and b degree db.
constexpr Polynomial MultiplyPolynomials(const Polynomial &a, int da, const Polynomial &b, int db) {
    Polynomial result{};
    for (int i = 0; i <= da; ++i) {
        for (int j = 0; j <= db; ++j) result[i + j] ^= GfMultiply(a[i], b[j]);
    }
    return result;
}

// g(x) = (x + alpha^0)(x + alpha^1)...(x + alpha^(n-1)) from the generator of
// n - 1 factors, times (x + alpha^(n-1)).
constexpr Polynomial BuildGenerator(const Polynomial &previous, int n) {
    Polynomial factor{};
    factor[0] = kGf.exp[n - 1];
    factor[1] = 1;
    return MultiplyPolynomials(previous, n - 1, factor, 1);
}

struct GeneratorTable {
    Polynomial byCount[kMaxGeneratorDegree + 1];  // entry 0 is the polynomial 1
};

// The generators of 1 to 30 error correction codewords.
constexpr GeneratorTable PrepareRsTables() {
    GeneratorTable t{};
    t.byCount[0][0] = 1;
    for (int n = 1; n <= kMaxGeneratorDegree; ++n) t.byCount[n] = BuildGenerator(t.byCount[n - 1], n);
    return t;
}

inline constexpr GeneratorTable kGenerators = PrepareRsTables();

}  // namespace vqqr
