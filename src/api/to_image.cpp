#include <cstdint>

#include "api/api.h"
#include "image/image.h"

namespace vqqr {
namespace {

constexpr uint64_t kMaxAddressableBytes = PTRDIFF_MAX;

// A target must hold pixels, a palette where its depth needs one, and storage
// whose size (row size times height) the address space can hold.
bool IsUsableTarget(const ImageRecord *target) {
    if (target == nullptr || target->bits == nullptr) return false;
    if (HasPalette(*target) && target->palette == nullptr) return false;
    const uint64_t stride = RowBytes(target->bitCount, target->width);
    return target->height == 0 || stride <= kMaxAddressableBytes / target->height;
}

// An image record that releases its storage, if any, on every path out.
class ScopedImage {
public:
    ScopedImage() { ImageInit(&record_); }
    ~ScopedImage() { ImageFree(&record_); }
    ScopedImage(const ScopedImage &) = delete;
    ScopedImage &operator=(const ScopedImage &) = delete;

    ImageRecord *get() { return &record_; }

private:
    ImageRecord record_;
};

}  // namespace

ResultCode EncodeIntoImage(const QREncodeParams *params, ImageRecord *target, int32_t x, int32_t y, CpuPath path) {
    if (!IsUsableTarget(target)) return kResultNoTargetImage;
    ScopedImage picture;
    const TargetPlacement place{target, x, y};
    return EncodeRequest(params, picture.get(), &place, path);
}

}  // namespace vqqr
