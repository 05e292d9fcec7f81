/*
 * Builds the finished module matrix one byte a module, from codewords already interleaved in the
 * workspace for a settled version.
 */
#include <cstring>
#include <memory>
#include <new>

#include "api/api.h"
#include "matrix/matrix.h"

namespace vqqr {

ResultCode BuildModuleMatrix(QREncodeParams &params, MatrixWorkspace &ws, CpuPath path) {
    const int s = SymbolSide(params.version);
    std::unique_ptr<uint8_t[]> bitSequence(new (std::nothrow) uint8_t[static_cast<size_t>(s) * s]);
    if (!bitSequence) return kResultNoMemory;
    const uint32_t bitsLength = FillBitSequence(params, ws, bitSequence.get());

    // kModuleLight also marks a cell as unassigned, so function patterns take their own values
    // before the codeword bits are placed.
    std::memset(ws.matrix, kModuleLight, sizeof ws.matrix);
    DrawFunctionPatterns(params, ws, kFunctionDark, kFunctionLight);
    PlaceCodewordBits(params, ws, kModuleDark, kModuleLight, bitSequence.get(), bitsLength);
    SelectAndApplyMask(params, ws, path);
    // Drawn after masking, which would invert cells holding these two values.
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    return kResultOk;
}

}  // namespace vqqr
