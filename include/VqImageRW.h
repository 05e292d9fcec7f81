/*
 * VqImageRW: the image library that owns the storage of ImageRecords.
 * Exported from VqImageRW.dll by ordinal (and name), stdcall on 32-bit Windows.
 */
#ifndef VQ_IMAGE_RW_H
#define VQ_IMAGE_RW_H

#include "VqImageRecord.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Ordinal 1. Empties a record that may hold arbitrary bytes: every field
 * becomes 0 and bits and palette become null. The storage of a record that
 * held an image is not released (use ImageFree for that). A null record is
 * ignored. Returns 1, or 0 for a null record.
 */
int32_t VQ_CALL ImageInit(ImageRecord *record);

/*
 * Ordinal 5. The caller has set width, height and bitCount. Allocates
 * pixelBytes bytes of pixel storage into bits and paletteBytes bytes of
 * palette storage into palette, in one block that holds the palette after
 * the pixels, from the next multiple of 16 bytes; their contents are
 * unspecified. The block may be larger than the two need (with glibc, one
 * of 64 to 256 KiB is taken as 256 KiB, so that a loop of calls does not
 * grow and trim the heap on every call). With glibc, pixels of 512 KiB
 * (less 15 bytes) or more in a 32-bit process (32 MiB in a 64-bit one),
 * whose palette would begin 512 KiB or more past them, get a mapping of their
 * own that ImageCreate does not write, so that storage nobody writes is
 * released without touching a page; the palette then lies in the page its
 * first byte is in, from the next page if it does not fit there, and a
 * palette larger than a page comes before the pixels in one block.
 * Storage the record held before is not released. The caller owns the new
 * storage and releases it with ImageFree, never by freeing either pointer.
 * Returns 1 on success. Returns 0 when the record is null or the storage
 * cannot be allocated; the record then holds no storage (bits and palette
 * null) and width, height and bitCount are unchanged.
 */
int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes);

/*
 * Ordinal 6. Releases the pixel and palette storage of a record that
 * ImageCreate filled and sets bits and palette to null; width, height and
 * bitCount are kept. A record without storage (bits null: after ImageInit,
 * a failed ImageCreate, or freed already) and a null record are left alone.
 * Returns 1, or 0 for a null record.
 */
int32_t VQ_CALL ImageFree(ImageRecord *record);

#ifdef __cplusplus
}
#endif

#endif
