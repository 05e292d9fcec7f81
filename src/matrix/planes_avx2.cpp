// The transpose of the symbol's column lines into row lines in 256-bit
// vectors, for the avx2 path. Chosen in planes.cpp, whose baseline is its
// plain twin.
#include "core/cpu.h"
#if VQ_AVX2
#include "matrix/planes.h"

namespace vqqr::lines {

[[gnu::noinline, gnu::target("avx2")]] void TransposeOnAvx2(const Line *columns, Line *rows, int n) {
    TransposeBitLines<kLineWords, VectorBlocks<32>>(columns, rows, n);
}

}  // namespace vqqr::lines
#endif
