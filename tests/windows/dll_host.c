/*
 * Loads VqQREncode.dll and VqImageRW.dll at run time, the way a Windows
 * program that has neither import library would, and checks that:
 * - each export is found by ordinal and by name, at the same address;
 * - calls through stdcall pointers work: VqQREncodeInit, then VqQREncode of
 *   "01234567" gives 1 and a 104 x 104 picture (version 1: 21 modules of 4
 *   pixels plus 10 + 10 margin pixels), which ImageFree releases;
 * - VqQREncodeToImage with a null target gives 515;
 * - in the 32-bit build, each of the three exports called with the stack
 *   0, 4, 8 and 12 bytes off 16-byte alignment, as callers that keep it only
 *   4-byte aligned may leave it, gives what an aligned call gives.
 * Exits 0 when everything holds, 1 otherwise, printing each mismatch.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "VqImageRW.h"
#include "VqQREncode.h"

typedef void(VQ_CALL *InitFn)(QREncodeParams *);
typedef ResultCode(VQ_CALL *EncodeFn)(const QREncodeParams *, ImageRecord *);
typedef ResultCode(VQ_CALL *ToImageFn)(const QREncodeParams *, ImageRecord *, int32_t, int32_t);
typedef int32_t(VQ_CALL *ImageRecordFn)(ImageRecord *);
typedef int32_t(VQ_CALL *ImageCreateFn)(ImageRecord *, uint32_t, uint32_t);

static int failures = 0;

static void Check(int ok, const char *what) {
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

static unsigned long long Address(FARPROC function) {
    uintptr_t address = 0;
    memcpy(&address, &function, sizeof address < sizeof function ? sizeof address : sizeof function);
    return (unsigned long long)address;
}

/* The export at ordinal; null (and a failure) unless the name gives the same address. */
static FARPROC Export(HMODULE module, const char *dll, WORD ordinal, const char *name) {
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    FARPROC byName = GetProcAddress(module, name);
    if (byOrdinal == NULL || byName == NULL || byOrdinal != byName) {
        printf("FAIL: %s ordinal %u -> 0x%08llx, name %s -> 0x%08llx\n", dll, (unsigned)ordinal,
               Address(byOrdinal), name, Address(byName));
        ++failures;
        return NULL;
    }
    return byOrdinal;
}

#if defined(__i386__)
/* A stdcall call made with the stack pointer `skew` bytes (0, 4, 8 or 12)
 * below a 16-byte boundary once the arguments are pushed. */
struct SkewedCall {
    uint32_t function;
    uint32_t args[4]; /* the first `count` are pushed, the last first */
    uint32_t count;   /* 1..4 */
    uint32_t skew;
};

static uint32_t CallSkewed(const struct SkewedCall *call) {
    uint32_t result;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "movl 20(%%edi), %%ecx\n\t"
        "leal -16(,%%ecx,4), %%edx\n\t"
        "subl 24(%%edi), %%edx\n\t"
        "addl %%edx, %%esp\n\t" /* 16 + skew bytes under the boundary once the arguments are pushed */
        "1:\n\t"
        "pushl (%%edi,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n\t"
        "call *(%%edi)\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result)
        : "D"(call)
        : "esi", "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return result;
}

static uint32_t Word(const void *pointer) { return (uint32_t)(uintptr_t)pointer; }

/* A 1-bit target of side x side pixels, black at index 0 and white at 1. */
static int CreateTarget(ImageCreateFn imageCreate, ImageRecord *target, uint32_t side, size_t bytes) {
    target->width = target->height = side;
    target->bitCount = 1;
    if (imageCreate(target, (uint32_t)bytes, 2 * 4) != 1) return 0;
    memset(target->bits, 0x55, bytes);
    memset(target->palette, 0, 4);
    memset(target->palette + 4, 255, 3);
    target->palette[7] = 0;
    return 1;
}

static int SamePicture(const ImageRecord *a, const ImageRecord *b, size_t bytes) {
    return a->bits != NULL && b->bits != NULL && a->width == b->width && a->height == b->height &&
           a->bitCount == b->bitCount && memcmp(a->bits, b->bits, bytes) == 0;
}

/* Version 40 with the automatic mask: every stage at its largest. */
static void CheckSkewedCalls(InitFn init, EncodeFn encode, ToImageFn toImage, ImageRecordFn imageInit,
                             ImageCreateFn imageCreate, ImageRecordFn imageFree) {
    static uint8_t text[2331];
    memset(text, 'q', sizeof text);
    QREncodeParams params;
    init(&params);
    params.data = text;
    params.dataLength = (int32_t)sizeof text;
    ImageRecord aligned;
    imageInit(&aligned);
    if (encode(&params, &aligned) != kResultOk) {
        Check(0, "VqQREncode of 2331 bytes gives 1");
        return;
    }
    const size_t pictureBytes = (size_t)(aligned.width + 31) / 32 * 4 * aligned.height;
    const uint32_t side = aligned.width;
    ImageRecord alignedTarget;
    imageInit(&alignedTarget);
    Check(CreateTarget(imageCreate, &alignedTarget, side, pictureBytes) &&
              toImage(&params, &alignedTarget, 0, 0) == kResultOk,
          "VqQREncodeToImage of 2331 bytes gives 1");

    for (uint32_t skew = 0; skew < 16; skew += 4) {
        char what[96];
        QREncodeParams filled;
        memset(&filled, 0xA5, sizeof filled);
        struct SkewedCall call = {(uint32_t)(uintptr_t)init, {Word(&filled)}, 1, skew};
        CallSkewed(&call);
        snprintf(what, sizeof what, "VqQREncodeInit %u bytes off alignment fills the defaults", (unsigned)skew);
        Check(filled.moduleSize == params.moduleSize && filled.maskPattern == params.maskPattern, what);

        ImageRecord picture;
        imageInit(&picture);
        struct SkewedCall encodeCall = {(uint32_t)(uintptr_t)encode, {Word(&params), Word(&picture)}, 2, skew};
        const uint32_t r = CallSkewed(&encodeCall);
        snprintf(what, sizeof what, "VqQREncode %u bytes off alignment gives the aligned call's picture",
                 (unsigned)skew);
        Check(r == kResultOk && SamePicture(&picture, &aligned, pictureBytes), what);
        imageFree(&picture);

        ImageRecord target;
        imageInit(&target);
        CreateTarget(imageCreate, &target, side, pictureBytes);
        struct SkewedCall toImageCall = {(uint32_t)(uintptr_t)toImage, {Word(&params), Word(&target), 0, 0}, 4, skew};
        const uint32_t t = target.bits != NULL ? CallSkewed(&toImageCall) : 0;
        snprintf(what, sizeof what, "VqQREncodeToImage %u bytes off alignment paints the aligned call's picture",
                 (unsigned)skew);
        Check(t == kResultOk && SamePicture(&target, &alignedTarget, pictureBytes), what);
        imageFree(&target);
    }
    imageFree(&aligned);
    imageFree(&alignedTarget);
}
#endif

static HMODULE Load(const char *dll) {
    HMODULE module = LoadLibraryA(dll);
    if (module == NULL) printf("FAIL: LoadLibrary(%s): error %lu\n", dll, (unsigned long)GetLastError());
    return module;
}

int main(void) {
    HMODULE qr = Load("VqQREncode.dll");
    HMODULE rw = Load("VqImageRW.dll");
    if (qr == NULL || rw == NULL) return 1;

    /* FARPROC to a prototyped pointer: through void (*)(void), which casts to any function type. */
    InitFn init = (InitFn)(void (*)(void))Export(qr, "VqQREncode.dll", 1, "VqQREncodeInit");
    EncodeFn encode = (EncodeFn)(void (*)(void))Export(qr, "VqQREncode.dll", 2, "VqQREncode");
    ToImageFn toImage = (ToImageFn)(void (*)(void))Export(qr, "VqQREncode.dll", 3, "VqQREncodeToImage");
    ImageRecordFn imageInit = (ImageRecordFn)(void (*)(void))Export(rw, "VqImageRW.dll", 1, "ImageInit");
    ImageCreateFn imageCreate = (ImageCreateFn)(void (*)(void))Export(rw, "VqImageRW.dll", 5, "ImageCreate");
    ImageRecordFn imageFree = (ImageRecordFn)(void (*)(void))Export(rw, "VqImageRW.dll", 6, "ImageFree");
    Check(GetProcAddress(qr, MAKEINTRESOURCEA(4)) == NULL, "VqQREncode.dll has no ordinal 4");
    Check(GetProcAddress(qr, "DllMain") == NULL, "VqQREncode.dll does not export DllMain");
    Check(GetProcAddress(qr, "VqQREncode@8") == NULL, "VqQREncode.dll exports no decorated name");
    if (init == NULL || encode == NULL || toImage == NULL || imageInit == NULL || imageCreate == NULL ||
        imageFree == NULL) {
        return 1;
    }

    QREncodeParams params;
    memset(&params, 0xA5, sizeof params);
    init(&params);
    Check(params.data == NULL && params.dataLength == 0 && params.version == 0 && params.maskPattern == 8 &&
              params.ecLevel == 0 && params.moduleSize == 4 && params.appendCount == 0 &&
              params.appendIndex == 0 && params.marginLeft == 10 && params.marginRight == 10 &&
              params.marginTop == 10 && params.marginBottom == 10,
          "VqQREncodeInit fills the defaults");

    static const uint8_t kText[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    params.data = kText;
    params.dataLength = 8;
    ImageRecord image;
    memset(&image, 0xA5, sizeof image);
    Check(imageInit(&image) == 1 && image.bits == NULL, "ImageInit empties the record");
    ResultCode r = encode(&params, &image);
    Check(r == kResultOk, "VqQREncode of \"01234567\" gives 1");
    Check(image.width == 104 && image.height == 104 && image.bitCount == 1, "the picture is 104 x 104 at 1 bit");
    Check(image.bits != NULL && image.palette != NULL, "the picture holds pixels and a palette");
    printf("VqQREncode: result %d, %u x %u, %u bit\n", (int)r, (unsigned)image.width, (unsigned)image.height,
           (unsigned)image.bitCount);

    /* Rows of 16 bytes, bottom-up: the top row is stored row 103, the first
     * finder row (picture row 10) stored row 93. Index 1 is white. */
    if (image.bits != NULL && image.height == 104) {
        Check((image.bits[103 * 16] & 0x80) != 0, "the top-left margin pixel is white");
        Check((image.bits[93 * 16 + 1] & 0x20) == 0, "the finder's top-left pixel (10, 10) is dark");
    }
    Check(imageFree(&image) == 1 && image.bits == NULL && image.palette == NULL, "ImageFree releases the picture");

    Check(toImage(&params, NULL, 0, 0) == kResultNoTargetImage, "VqQREncodeToImage with a null target gives 515");

    ImageRecord target;
    imageInit(&target);
    target.width = 104;
    target.height = 104;
    target.bitCount = 8;
    Check(imageCreate(&target, 104 * 104, 256 * 4) == 1, "ImageCreate allocates a target");
    if (target.bits != NULL) {
        /* A grey ramp: the darkest entry is 0, the lightest 255. */
        for (int i = 0; i < 256; ++i) {
            memset(target.palette + 4 * i, i, 3);
            target.palette[4 * i + 3] = 0;
        }
        memset(target.bits, 7, 104 * 104);
        Check(toImage(&params, &target, 0, 0) == kResultOk, "VqQREncodeToImage into an 8-bit target gives 1");
        Check(target.bits[103 * 104] == 255 && target.bits[93 * 104 + 10] == 0,
              "the 8-bit target is white in the margin and dark at the finder");
        imageFree(&target);
    }

#if defined(__i386__)
    CheckSkewedCalls(init, encode, toImage, imageInit, imageCreate, imageFree);
#endif

    FreeLibrary(qr);
    FreeLibrary(rw);
    if (failures != 0) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
