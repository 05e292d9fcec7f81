// The symbol built as bit lines against BuildModuleMatrix's byte matrix, its
// plain twin: every version and level, every fixed mask and the automatic
// choice, on every processor path this machine runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/api.h"
#include "core/cpu.h"
#include "encode/encode.h"
#include "matrix/matrix.h"
#include "support/request.h"

using namespace vqqr;

TEST(BuildModulePlanes, EqualsTheByteMatrixOfBuildModuleMatrix) {
    for (uint16_t version = 1; version <= kMaxVersion; ++version) {
        const int s = SymbolSide(version);
        for (uint16_t level = 0; level < 4; ++level) {
            // Bytes that fill most of the symbol as one byte segment, different
            // for each symbol.
            std::string data;
            uint32_t seed = version * 8u + level;
            for (int i = 0; i < (kDataCapacityBits[level][version] - 20) / 8; ++i) {
                data += static_cast<char>(0x80 | (seed = seed * 1103515245u + 12345u) >> 25);
            }
            for (uint16_t mask = 0; mask <= kMaskPatternAuto; ++mask) {
                for (CpuPath path : kCpuPaths) {
                    if (!CpuCanRun(path) || (mask != kMaskPatternAuto && path != SelectCpuPath())) continue;
                    QREncodeParams plain = MakeRequest(data, version, level);
                    plain.maskPattern = mask;
                    QREncodeParams planes = plain;
                    auto bytes = MakeWorkspace();
                    ASSERT_EQ(BuildDataCodewords(plain, *bytes, path), kResultOk);
                    auto bits = std::make_unique<MatrixWorkspace>(*bytes);
                    ASSERT_EQ(BuildModuleMatrix(plain, *bytes, path), kResultOk);
                    ASSERT_EQ(BuildModulePlanes(planes, *bits, path), kResultOk);
                    EXPECT_EQ(planes.maskPattern, plain.maskPattern) << "version " << version << " level " << level;
                    int differing = 0;
                    for (int y = 0; y < s; ++y) {
                        for (int x = 0; x < kLineWords * 64; ++x) {
                            const bool dark = (bits->darkCells.rows[y][x / 64] >> (x % 64)) & 1;
                            differing += dark != (x < s && Cell(bytes->matrix, x, y) == kModuleDark);
                        }
                    }
                    EXPECT_EQ(differing, 0) << "version " << version << " level " << level << " mask " << mask
                                            << " path " << CpuPathName(path);
                }
            }
        }
    }
}
