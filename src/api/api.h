// Library interface: request defaults and clamps, the encode pipeline and
// drawing into a caller's image. The exported functions wrap these.
#pragma once

#include <cstdint>

#include "VqQREncode.h"
#include "core/cpu.h"
#include "core/workspace.h"

namespace vqqr {

inline constexpr uint16_t kMaxMaskPattern = 7;
inline constexpr uint16_t kMaxModuleSize = 100;
inline constexpr uint16_t kMaxAppendCount = 16;
inline constexpr uint16_t kDefaultModuleSize = 4;
inline constexpr uint16_t kDefaultMargin = 10;

void InitRequest(QREncodeParams &params);
// Replaces out-of-range options, in the order version, maskPattern,
// appendCount, moduleSize, ecLevel, appendIndex.
void ClampRequest(QREncodeParams &params);

// Exclusive or of all input bytes; 255 for a single byte.
uint8_t ComputeParity(const QREncodeParams &params);
// Structured-append header, segments, version, terminator, padded data
// codewords, then the interleaved final codeword sequence, on a path that
// CpuCanRun accepts.
ResultCode BuildDataCodewords(QREncodeParams &params, SymbolWorkspace &ws, CpuPath path);
// Function patterns, codeword bits, mask, format and version information in
// ws.matrix, one byte a module, every cell outside the symbol 255. The path
// is one that CpuCanRun accepts. The plain twin of BuildModulePlanes, which
// the encode calls use; built for the tests only (vqqr_plain_twins, with the
// byte matrix's stages).
ResultCode BuildModuleMatrix(QREncodeParams &params, MatrixWorkspace &ws, CpuPath path);

struct TargetPlacement;  // image/image.h

// The bodies of VqQREncode and VqQREncodeToImage on the processor path given,
// one that CpuCanRun accepts (the exports pass SelectCpuPath()); the public
// header states their contracts. With a placement, EncodeRequest returns
// kResultBadPosition for a picture that does not fit it, before the picture
// is allocated, builds the symbol with BuildModulePlanes and ends with
// RenderSymbol or PaintIntoTarget.
ResultCode EncodeRequest(const QREncodeParams *params, ImageRecord *image, const TargetPlacement *place, CpuPath path);
ResultCode EncodeIntoImage(const QREncodeParams *params, ImageRecord *target, int32_t x, int32_t y, CpuPath path);

}  // namespace vqqr
