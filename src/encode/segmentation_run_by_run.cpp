#include "encode/encode.h"
#include "encode/segmentation.h"

namespace vqqr {

// Every run start is tested: no skipping.
ResultCode SegmentAndEncodeRunByRun(const QREncodeParams &params, SymbolWorkspace &ws) {
    return segmenting::SegmentRuns(params, ws, [](const segmenting::Scan &, int, int32_t p) { return p; });
}

}  // namespace vqqr
