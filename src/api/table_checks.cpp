// Compile-time checks that the tables of two stages agree. Nothing here is
// linked into a call.
#include "ecc/ecc.h"
#include "encode/encode.h"
#include "matrix/matrix.h"

namespace vqqr {
namespace {

// The four levels of a version share its total codeword count, and the data
// codewords of every row are those of the capacity table.
constexpr bool EcBlockRowsMatchTheCapacities() {
    for (int version = 1; version <= kMaxVersion; ++version) {
        for (int ecLevel = 0; ecLevel < 4; ++ecLevel) {
            const EcBlockRow &row = EcBlocksFor(version, ecLevel);
            if (TotalCodewords(row) != TotalCodewords(EcBlocksFor(version, 0))) return false;
            if (TotalCodewords(row) > static_cast<uint32_t>(kMaxCodewords)) return false;
            if (static_cast<int32_t>(8 * DataCodewords(row)) != kDataCapacityBits[ecLevel][version]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EcBlockRowsMatchTheCapacities(),
              "kEcBlockTable and kDataCapacityBits disagree, or a version's levels differ in size");

// 8 x the codewords plus the remainder bits fill the modules that the
// function patterns leave free.
constexpr bool CodewordsAndRemainderFillTheDataModules() {
    for (int v = 1; v <= kMaxVersion; ++v) {
        const uint32_t bits = 8 * TotalCodewords(EcBlocksFor(v, kEcLevelM)) + kRemainderBits[v];
        if (static_cast<int>(bits) != DataModules(v)) return false;
    }
    return true;
}
static_assert(CodewordsAndRemainderFillTheDataModules(),
              "kEcBlockTable, kRemainderBits and kAlignmentCentres disagree on the data modules");

}  // namespace
}  // namespace vqqr
