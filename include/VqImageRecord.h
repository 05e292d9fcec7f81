/* Image record shared by VqQREncode and the VqImageRW image library. */
#ifndef VQ_IMAGE_RECORD_H
#define VQ_IMAGE_RECORD_H

#include <stdint.h>

/* Calling convention of every exported function: stdcall on 32-bit Windows. */
#if defined(_WIN32) && !defined(_WIN64)
#define VQ_CALL __stdcall
#else
#define VQ_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A device-independent bitmap. Rows are stored bottom-up (the first stored
 * row is the bottom row of the picture); each row takes
 * ((bitCount * width + 31) / 32) * 4 bytes. At 1 bit per pixel the leftmost
 * pixel of a byte is bit 7, at 4 bits the high nibble; at 8 bits a byte is a
 * palette index; at 24 bits a pixel is 3 bytes (blue, green, red). When
 * bitCount is 8 or less, palette holds 2^bitCount entries of 4 bytes (blue,
 * green, red, 0).
 *
 * 32-bit builds: 20 bytes, offsets 0, 4, 8, 12, 16, 18. 64-bit builds: the
 * same fields in the same order with natural alignment, 32 bytes.
 */
typedef struct ImageRecord {
    uint32_t width;    /* pixels per row */
    uint32_t height;   /* rows */
    uint8_t *bits;     /* pixel storage; null when the record holds no image */
    uint8_t *palette;  /* palette storage */
    uint16_t bitCount; /* bits per pixel */
    uint16_t reserved; /* not used by the encoder */
} ImageRecord;

#ifdef __cplusplus
}
#endif

#endif
