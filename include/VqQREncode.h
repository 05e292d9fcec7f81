/*
 * VqQREncode: QR Code (model 2, versions 1 to 40, levels L, M, Q, H) encoder.
 *
 * Every call is synchronous, runs on the caller's thread and shares no
 * writable state with any other call: calls on different threads may overlap
 * freely, as long as they do not use the same image record at once. A call
 * needs under 32 KiB of the calling thread's stack; its larger working storage
 * comes from the heap.
 */
#ifndef VQ_QR_ENCODE_H
#define VQ_QR_ENCODE_H

#include <stdint.h>

#include "VqImageRecord.h"

/*
 * Version of this header and of the library built with it. A release that
 * keeps every call and record of the previous one raises the minor or the
 * patch number; the major number is the shared library's SONAME number.
 */
#define VQ_QR_ENCODE_VERSION_MAJOR 1
#define VQ_QR_ENCODE_VERSION_MINOR 0
#define VQ_QR_ENCODE_VERSION_PATCH 0
#define VQ_QR_ENCODE_VERSION_STRING "1.0.0"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of VqQREncode and VqQREncodeToImage. */
typedef int32_t ResultCode;

enum {
    kResultFailed = 0,          /* invalid request, or the image library failed */
    kResultOk = 1,              /* the symbol was encoded and drawn */
    kResultNoMemory = 512,      /* working storage was not available */
    kResultDataTooLong = 513,   /* the data does not fit the symbol */
    kResultBadPosition = 514,   /* the symbol does not fit the target at the position */
    kResultNoTargetImage = 515  /* the target image is missing or holds no pixels */
};

/* Error correction levels, numbered as the format information numbers them. */
enum {
    kEcLevelM = 0,
    kEcLevelL = 1,
    kEcLevelH = 2,
    kEcLevelQ = 3
};

enum {
    kVersionAuto = 0,     /* smallest version that holds the data */
    kMaskPatternAuto = 8  /* mask with the lowest penalty score */
};

/*
 * An encode request. 32-bit builds: 28 bytes, offsets 0, 4, 8, 10, ..., 26.
 * 64-bit builds: the same fields in the same order with natural alignment,
 * 32 bytes.
 *
 * The encode functions only read the record; they never write it. They work
 * on a private copy in which out-of-range values are replaced as listed.
 */
typedef struct QREncodeParams {
    const uint8_t *data;   /* bytes to encode; must not be null */
    int32_t dataLength;    /* number of bytes at data; must be 1 or more */
    uint16_t version;      /* 1..40, 0 = automatic; above 40: automatic */
    uint16_t maskPattern;  /* 0..7, 8 = automatic; above 7: automatic */
    uint16_t ecLevel;      /* 0 = M, 1 = L, 2 = H, 3 = Q; above 3: Q */
    uint16_t moduleSize;   /* pixels per module side, 1..100; 0: 1, above 100: 100 */
    uint16_t appendCount;  /* structured-append set size 2..16; other values: off */
    uint16_t appendIndex;  /* position in the set from 1; 0: 1, above 16: 16 */
    uint16_t marginLeft;   /* white pixel columns left of the symbol */
    uint16_t marginRight;  /* white pixel columns right of the symbol */
    uint16_t marginTop;    /* white pixel rows above the symbol */
    uint16_t marginBottom; /* white pixel rows below the symbol */
} QREncodeParams;

/*
 * Export ordinal 1. Fills every field of *params with its default: data null,
 * dataLength 0, version 0 (automatic), maskPattern 8 (automatic), ecLevel 0
 * (M), moduleSize 4, appendCount 0, appendIndex 0, all four margins 10.
 * A null params is ignored.
 */
void VQ_CALL VqQREncodeInit(QREncodeParams *params);

/*
 * Export ordinal 2. Encodes params->dataLength bytes at params->data as one
 * QR Code symbol and draws it as a new 1-bit-per-pixel image into *image.
 *
 * Reads *params and the input bytes (only while copying them); never writes
 * either. *image must either hold no storage (bits null, for example after
 * ImageInit) or hold an image whose storage belongs to VqImageRW, such as one
 * returned by an earlier call: that storage is released with ImageFree at the
 * start of the call. On success *image holds the new image and the caller owns
 * its storage; release it with ImageFree or pass the record here again.
 *
 * The image: width = marginLeft + S * moduleSize + marginRight and height =
 * marginTop + S * moduleSize + marginBottom pixels, S = 4 * version + 17 for
 * the version used; bitCount 1, rows bottom-up of ((width + 31) / 32) * 4
 * bytes; palette entry 0 black (dark modules), entry 1 white (light modules,
 * margins and the unused bits at the end of each row).
 *
 * The margins are used unchanged, so a request can ask for a large picture:
 * the largest is 148,770 x 148,770 pixels (version 40, moduleSize 100, four
 * margins of 65535), 148,770 rows of 18,600 bytes, 2.77 GB. The storage comes
 * from ImageCreate; when it cannot be had the result is kResultFailed.
 *
 * Results:
 *   kResultOk            the image was drawn.
 *   kResultFailed        params, image or params->data is null, or
 *                        params->dataLength is below 1: nothing is touched and
 *                        an image the record holds is kept. Also when
 *                        ImageCreate fails: the record then holds no storage
 *                        but keeps the width, height and bitCount of the
 *                        image that was asked for.
 *   kResultNoMemory      the working storage of the symbol, which holds the
 *                        working copy of the input, could not be allocated.
 *   kResultDataTooLong   the data does not fit the fixed version, or any
 *                        version when automatic, at the level asked for; or
 *                        the input would need 300 or more segments. A
 *                        dataLength above 7089 (the most digits any symbol
 *                        holds) is refused so before the input is read.
 * After any result other than kResultOk (except the refusals above) the record
 * holds no storage: bits is null.
 */
ResultCode VQ_CALL VqQREncode(const QREncodeParams *params, ImageRecord *image);

/*
 * Export ordinal 3. Encodes *params exactly as VqQREncode does and paints the
 * picture VqQREncode would return, margins included, into the caller's
 * *target with its top-left pixel at (x, y), counted from the top-left of the
 * target picture. A temporary image of that picture's size is obtained from
 * the image library as VqQREncode obtains its picture (so its failure gives
 * VqQREncode's kResultFailed) and released on every path.
 *
 * The target's storage stays the caller's and must match its record: bits
 * holds height rows of ((bitCount * width + 31) / 32) * 4 bytes, and when
 * bitCount is 8 or less, palette holds 2^bitCount entries of 4 bytes.
 *
 * Targets of 1, 4 and 8 bits per pixel are drawn with palette indices: dark
 * pixels with the lowest index of least blue + green + red sum, light pixels
 * with the highest index whose sum is not below the least sum of the entries
 * before it. 24-bit targets are drawn with (0, 0, 0) and (255, 255, 255).
 * Targets of any other depth are not written and the result is kResultOk.
 *
 * Results:
 *   kResultNoTargetImage  target is null, its bits is null, its bitCount is 8
 *                         or less and its palette is null, or its row size
 *                         times its height cannot be addressed; tested first,
 *                         before the request is looked at.
 *   any result of VqQREncode other than kResultOk, unchanged.
 *   kResultBadPosition    x or y is negative, or the picture does not fit the
 *                         target at (x, y); one ending exactly at the target's
 *                         right or bottom edge fits. Decided as soon as the
 *                         version, and so the picture's size, is known: the
 *                         module matrix is built and the temporary picture
 *                         allocated only when it fits.
 *   kResultOk             the picture was drawn, or the depth is not drawn.
 * The target is written only when the result is kResultOk.
 */
ResultCode VQ_CALL VqQREncodeToImage(const QREncodeParams *params, ImageRecord *target,
                                     int32_t x, int32_t y);

#ifdef __cplusplus
}
#endif

#endif
