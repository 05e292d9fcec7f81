/*
 * encode_bmp: encodes a text as a QR Code symbol and writes it as a 1-bit BMP.
 *   encode_bmp TEXT FILE.bmp
 * Links VqQREncode and VqImageRW; see README.md, "Linking".
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "VqImageRW.h"
#include "VqQREncode.h"

static void put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

/* Stores v least significant byte first whatever the host's byte order: 2835, which is 0x0B13,
   becomes 13 0B 00 00. */
static void put32(uint8_t *p, uint32_t v)
{
    put16(p, v & 0xFFFFu);
    put16(p + 2, v >> 16);
}

/* The picture as it is: file and info headers, its 2-entry palette, its
 * bottom-up rows. */
static int write_bmp(const ImageRecord *image, const char *path)
{
    uint8_t header[62] = {0};
    /* Each row is padded to a multiple of 4 bytes: a width of 116 gives (116 + 31) / 32 = 4 words,
       so 16 bytes a row. The same rule must describe image->bits, as the rows are written in one
       piece. */
    const uint32_t pixel_bytes = ((image->width + 31) / 32) * 4 * image->height;
    FILE *file;
    int ok;

    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, 62 + pixel_bytes);
    /* Pixels start after 14 bytes of file header, 40 of info header and 8 of palette, 62 in all. A
       larger palette would move this offset and the file size above. */
    put32(header + 10, 62);
    put32(header + 14, 40);
    put32(header + 18, image->width);
    /* A positive height declares the rows bottom-up, the order in which the picture already holds
       them. */
    put32(header + 22, image->height);
    put16(header + 26, 1);
    put16(header + 28, 1);
    put32(header + 34, pixel_bytes);
    put32(header + 38, 2835);
    put32(header + 42, 2835);
    put32(header + 46, 2);
    put32(header + 50, 2);
    memcpy(header + 54, image->palette, 8);

    file = fopen(path, "wb");
    if (file == NULL)
        return 0;
    ok = fwrite(header, 1, sizeof header, file) == sizeof header &&
         fwrite(image->bits, 1, pixel_bytes, file) == pixel_bytes;
    /* fclose runs even after a short write, and its result counts because buffered bytes may reach
       the disk only then. */
    return fclose(file) == 0 && ok;
}

int main(int argc, char **argv)
{
    QREncodeParams params;
    ImageRecord image;
    ResultCode result;

    if (argc != 3) {
        fprintf(stderr, "usage: encode_bmp TEXT FILE.bmp (VqQREncode %s)\n", VQ_QR_ENCODE_VERSION_STRING);
        return 2;
    }
    VqQREncodeInit(&params);
    params.data = (const uint8_t *)argv[1];
    params.dataLength = (int32_t)strlen(argv[1]);
    params.marginLeft = params.marginRight = params.marginTop = params.marginBottom = 16;
    ImageInit(&image);
    result = VqQREncode(&params, &image);
    if (result != kResultOk) {
        fprintf(stderr, "encode_bmp: VqQREncode returned %d\n", (int)result);
        return 1;
    }
    if (!write_bmp(&image, argv[2])) {
        fprintf(stderr, "encode_bmp: cannot write %s\n", argv[2]);
        ImageFree(&image);
        return 1;
    }
    printf("%s: %u x %u pixels\n", argv[2], image.width, image.height);
    ImageFree(&image);
    return 0;
}
