// The exported functions. No exception crosses them; each aligns the stack
// for the code behind it (VQ_FOREIGN_ENTRY).
#include <new>

#include "api/api.h"
#include "core/cpu.h"

extern "C" {

VQ_FOREIGN_ENTRY void VQ_CALL VqQREncodeInit(QREncodeParams *params) {
    if (params != nullptr) vqqr::InitRequest(*params);
}

VQ_FOREIGN_ENTRY ResultCode VQ_CALL VqQREncode(const QREncodeParams *params, ImageRecord *image) {
    try {
        return vqqr::EncodeRequest(params, image, nullptr, vqqr::SelectCpuPath());
    } catch (const std::bad_alloc &) {
        return kResultNoMemory;
    } catch (...) {
        return kResultFailed;
    }
}

VQ_FOREIGN_ENTRY ResultCode VQ_CALL VqQREncodeToImage(const QREncodeParams *params, ImageRecord *target,
                                                      int32_t x, int32_t y) {
    try {
        return vqqr::EncodeIntoImage(params, target, x, y, vqqr::SelectCpuPath());
    } catch (const std::bad_alloc &) {
        return kResultNoMemory;
    } catch (...) {
        return kResultFailed;
    }
}

}  // extern "C"
