/*
 * Turns a request into codewords and then into a drawn picture. EncodeRequest checks and copies
 * the request, has BuildDataCodewords settle the version and codewords, then builds the modules
 * and draws them. One request copy and one workspace pass through the stages in a fixed order, and
 * the first failing result skips the rest.
 */
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "api/api.h"
#include "ecc/ecc.h"
#include "encode/encode.h"
#include "image/image.h"
#include "matrix/matrix.h"

namespace vqqr {

// The fold starts from 0, so the bytes 0x31 and 0x32 give 0x03.
uint8_t ComputeParity(const QREncodeParams &params) {
    if (params.dataLength < 2) return 0xFF;
    uint8_t parity = 0;
    for (int32_t i = 0; i < params.dataLength; ++i) parity ^= params.data[i];
    return parity;
}

ResultCode BuildDataCodewords(QREncodeParams &params, SymbolWorkspace &ws, CpuPath path) {
    ws.fieldCount = 0;
    ws.fieldBitsTotal = 0;
    ws.segmentCount = 0;
    // A 20-bit header goes ahead of the segments. Both numbers are stored less one, so that 16
    // fits in 4 bits: symbol 2 of 3 stores 1 and 2.
    if (params.appendCount >= 2 && params.appendCount <= kMaxAppendCount && params.appendIndex >= 1 &&
        params.appendIndex <= kMaxAppendCount) {
        AppendField(ws, kIndicatorStructuredAppend, 4);
        AppendField(ws, params.appendIndex - 1, 4);
        AppendField(ws, params.appendCount - 1, 4);
        AppendField(ws, ComputeParity(params), 8);
    }
    ResultCode r = SegmentAndEncode(params, ws);
    if (r != kResultOk) return r;
    // Noted before SelectVersion settles params.version, which the capacity lookup below uses as
    // an index.
    const bool automatic = params.version == kVersionAuto;
    r = SelectVersion(params, ws);
    if (r != kResultOk) return r;
    if (automatic) ShrinkCountWidths(params, ws);

    const int32_t total = ws.fieldBitsTotal;
    const int32_t capacity = kDataCapacityBits[params.ecLevel][params.version];
    if (total > capacity) return kResultDataTooLong;
    // The terminator is cut short when space runs out: with a capacity of 128 bits, a total of 100
    // gets 4 zero bits, 126 gets 2 and 128 none.
    if (total < capacity) AppendField(ws, 0, total > capacity - 4 ? capacity - total : 4);
    PackCodewords(params, ws);
    return InterleaveBlocks(params, ws, path);
}

// The widest picture of the request, at version 40.
uint32_t WidestPicture(const QREncodeParams &params) {
    // Bounds the scratch before the version is known. With default margins and module size the
    // width is 177 * 4 + 20 = 728.
    QREncodeParams widest = params;
    widest.version = kMaxVersion;
    return SymbolPictureSize(widest).width;
}

// The workspace lives on the heap, so that a call needs little of the
// caller's stack, and is not cleared: every stage sets what it later reads.
// The painter's scratch, for a placement, and the copy of the input follow
// it in the same block, so that a call takes one block besides the picture.
ResultCode EncodeRequest(const QREncodeParams *params, ImageRecord *image, const TargetPlacement *place, CpuPath path) {
    if (params == nullptr || image == nullptr || params->data == nullptr || params->dataLength < 1) {
        return kResultFailed;
    }
    if (image->bits != nullptr) {
        ImageFree(image);
        image->bits = nullptr;
    }
    if (params->dataLength > kMaxDataLength) return kResultDataTooLong;
    QREncodeParams request = *params;
    ClampRequest(request);
    // The block is released as plain bytes, so no workspace destructor would run.
    static_assert(std::is_trivially_destructible_v<SymbolWorkspace>);
    const size_t scratchBytes =
        place != nullptr ? PaintScratchBytes(place->target->bitCount, WidestPicture(request)) : 0;
    const size_t inputBytes = static_cast<size_t>(params->dataLength);
    std::unique_ptr<unsigned char[]> block(
        new (std::nothrow) unsigned char[sizeof(SymbolWorkspace) + scratchBytes + inputBytes]);
    if (!block) return kResultNoMemory;
    SymbolWorkspace *const ws = new (block.get()) SymbolWorkspace;
    uint8_t *const scratch = block.get() + sizeof(SymbolWorkspace);
    uint8_t *const input = scratch + scratchBytes;
    std::memcpy(input, params->data, inputBytes);
    request.data = input;

    ResultCode r = BuildDataCodewords(request, *ws, path);
    if (r == kResultOk && place != nullptr) {
        // The version is settled by now, so this is the real size, no wider than the scratch
        // allows for.
        const PictureSize size = SymbolPictureSize(request);
        if (!PictureFits(*place, size.width, size.height)) r = kResultBadPosition;
    }
    if (r == kResultOk) r = BuildModulePlanes(request, *ws, path);
    if (r == kResultOk) r = place != nullptr ? PaintIntoTarget(request, *ws, *image, *place, scratch, path) : RenderSymbol(request, *ws, *image, path);
    return r;
}

}  // namespace vqqr
