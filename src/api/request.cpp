/*
 * Fills a request with defaults and later forces its fields into range, so that the encoder can
 * index its tables by version and level. Clamping never fails: a bad value becomes automatic, off
 * or the nearest limit.
 */
#include "api/api.h"

namespace vqqr {

void InitRequest(QREncodeParams &params) {
    params.data = nullptr;
    params.dataLength = 0;
    params.version = kVersionAuto;
    params.maskPattern = kMaskPatternAuto;
    params.ecLevel = kEcLevelM;
    params.moduleSize = kDefaultModuleSize;
    params.appendCount = 0;
    params.appendIndex = 0;
    params.marginLeft = kDefaultMargin;
    params.marginRight = kDefaultMargin;
    params.marginTop = kDefaultMargin;
    params.marginBottom = kDefaultMargin;
}

// appendIndex is clamped even when structured append is off, and never
// compared with appendCount.
void ClampRequest(QREncodeParams &params) {
    if (params.version > kMaxVersion) params.version = kVersionAuto;
    if (params.maskPattern > kMaxMaskPattern) params.maskPattern = kMaskPatternAuto;
    // A count of 1 or above the maximum turns structured append off rather than being rounded to a
    // valid count.
    if (params.appendCount < 2 || params.appendCount > kMaxAppendCount) params.appendCount = 0;
    if (params.moduleSize == 0) params.moduleSize = 1;
    if (params.moduleSize > kMaxModuleSize) params.moduleSize = kMaxModuleSize;
    // Q is the highest level number here, not the strongest correction.
    if (params.ecLevel > kEcLevelQ) params.ecLevel = kEcLevelQ;
    if (params.appendIndex == 0) params.appendIndex = 1;
    if (params.appendIndex > kMaxAppendCount) params.appendIndex = kMaxAppendCount;
}

}  // namespace vqqr
