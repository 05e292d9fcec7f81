/*
 * load_by_path: loads the shared library VqQREncode by the path given, as
 * ctypes or DllImport do, encodes one symbol with it and prints the file that
 * ImageFree, and so libVqImageRW, was taken from.
 *   load_by_path /path/to/libVqQREncode.so.1
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include "VqImageRW.h"
#include "VqQREncode.h"

typedef void (*InitFunction)(QREncodeParams *);
typedef ResultCode (*EncodeFunction)(const QREncodeParams *, ImageRecord *);
typedef int32_t (*ImageFunction)(ImageRecord *);

int main(int argc, char **argv)
{
    static const uint8_t text[] = "loaded by its path";
    void *library;
    InitFunction init;
    EncodeFunction encode;
    ImageFunction image_init, image_free;
    QREncodeParams params;
    ImageRecord image;
    Dl_info origin;
    ResultCode result;

    if (argc != 2) {
        fprintf(stderr, "usage: load_by_path LIBRARY\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "load_by_path: %s\n", dlerror());
        return 1;
    }
    /* dlsym on the handle searches the library and then what it loaded. */
    init = (InitFunction)dlsym(library, "VqQREncodeInit");
    encode = (EncodeFunction)dlsym(library, "VqQREncode");
    image_init = (ImageFunction)dlsym(library, "ImageInit");
    image_free = (ImageFunction)dlsym(library, "ImageFree");
    if (init == NULL || encode == NULL || image_init == NULL || image_free == NULL ||
        dladdr((void *)image_free, &origin) == 0) {
        fprintf(stderr, "load_by_path: a function is missing from %s\n", argv[1]);
        return 1;
    }
    init(&params);
    params.data = text;
    params.dataLength = (int32_t)(sizeof text - 1);
    image_init(&image);
    result = encode(&params, &image);
    image_free(&image);
    if (result != kResultOk) {
        fprintf(stderr, "load_by_path: VqQREncode returned %d\n", (int)result);
        return 1;
    }
    printf("%s\n", origin.dli_fname);
    return 0;
}
