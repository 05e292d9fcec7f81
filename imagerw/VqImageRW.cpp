// The image library: owns the pixel and palette storage of image records.
#include "VqImageRW.h"

#include <cstdint>
#include <cstdlib>

// The blocks come from glibc's malloc, not from a sanitizer's, which
// replaces it and maps nothing on its own (and whose allocation limits the
// tests use to make ImageCreate fail).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VQ_SANITIZER_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VQ_SANITIZER_MALLOC 1
#endif
#if defined(__GLIBC__) && !defined(VQ_SANITIZER_MALLOC)
#define VQ_GLIBC_MALLOC 1
#endif

#ifdef VQ_GLIBC_MALLOC
#include <sys/mman.h>
#include <unistd.h>
#endif

extern "C" {

int32_t VQ_CALL ImageInit(ImageRecord *record) {
    if (record == nullptr) return 0;
    *record = ImageRecord{};
    return 1;
}

// The pixels and the palette share one block, the palette from the first
// multiple of kPaletteAlign past the pixels (8 pixel bytes: palette at byte
// 16), so that a picture takes one allocation; ImageFree releases the block
// through bits. Large pixels take the forms of kMappedFrom below.
constexpr uint64_t kPaletteAlign = 16;

// Block sizes from kSettledFrom up to kSettledSize are taken as kSettledSize
// where malloc is glibc's. Its malloc gives a block of 128 KiB or more
// a mapping of its own until the first such block is freed, then serves
// blocks up to that one's size from the heap and trims the heap's free top
// only beyond twice that size. A call of the encoder takes its working
// storage (46 KB) and then the picture, and frees both: with a picture block
// of 64 to about 180 KB (version 10 at 20 pixels a module: 172 KB) the heap
// grew by the call's blocks and was trimmed back on every call, two brk
// calls and the faults of the pages taken again, about 6 us a call; with
// 256 KiB the free top stays below the trim threshold and a host's loop
// settles. Pages of the block that nothing writes are never touched.
//
// Pixels whose palette would begin kMappedFrom bytes or more past them get a
// mapping of their own from
// ImageCreate, where malloc is glibc's: from there on glibc's malloc
// maps a block on its own whatever the heap did before (its mapping
// threshold stops rising at 512 KiB in a 32-bit process and at 32 MiB in a
// 64-bit one), and writes the block's header into the mapping's first page.
// That write gives the mapping a page table of its own, which the unmapping
// frees, and freeing one makes the kernel flush the whole TLB: a host's
// next pass over a large image takes a page walk per page (version 40 at 20
// pixels a module into an 8-bit target of 12.7 MB: about 80 us a call more
// in a 32-bit process, 1.6 MB picture). A mapping of ImageCreate's own is
// not written by it, so that a picture whose pages nobody writes (the
// temporary picture of VqQREncodeToImage) is unmapped without a flush. The
// palette lies in the page its first byte is in, from the first multiple of
// kPaletteAlign past the pixels, else from the next page; a palette larger
// than a page goes before the pixels in one block of the heap.
#ifdef VQ_GLIBC_MALLOC
constexpr uint64_t kSettledFrom = uint64_t{64} << 10;
constexpr uint64_t kSettledSize = uint64_t{256} << 10;
constexpr uint64_t kMappedFrom = sizeof(long) == 4 ? uint64_t{512} << 10 : (uint64_t{4} << 20) * sizeof(long);
#else
constexpr uint64_t kSettledFrom = 0;
constexpr uint64_t kSettledSize = 0;
constexpr uint64_t kMappedFrom = UINT64_MAX;
#endif

namespace {

// unit a power of two (kPaletteAlign, a page), so that a 32-bit build does
// not divide 64-bit numbers.
uint64_t RoundUp(uint64_t bytes, uint64_t unit) { return (bytes + unit - 1) & ~(unit - 1); }

#ifdef VQ_GLIBC_MALLOC
// The pixels in a mapping of their own, the palette paletteBytes (at most a
// page) in the page its first byte is in.
int32_t CreateMapped(ImageRecord *record, uint64_t pixelBytes, uint64_t paletteBytes, uint64_t page) {
    uint64_t paletteAt = RoundUp(pixelBytes, kPaletteAlign);
    if ((paletteAt & (page - 1)) + paletteBytes > page) paletteAt = RoundUp(pixelBytes, page);
    if (paletteAt + paletteBytes > SIZE_MAX) return 0;
    void *const mapping = mmap(nullptr, static_cast<size_t>(paletteAt + paletteBytes), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return 0;
    record->bits = static_cast<uint8_t *>(mapping);
    record->palette = record->bits + paletteAt;
    return 1;
}
#endif

}  // namespace

int32_t VQ_CALL ImageCreate(ImageRecord *record, uint32_t pixelBytes, uint32_t paletteBytes) {
    if (record == nullptr) return 0;
    record->bits = nullptr;
    record->palette = nullptr;
    // One byte of each at least, so that a request for 0 bytes still yields
    // storage of its own.
    const uint64_t pixels = pixelBytes ? pixelBytes : 1;
    const uint64_t palette = paletteBytes ? paletteBytes : 1;
    // The pixels' block ends kMappedFrom or more before its palette exactly
    // when they are mapped, as ImageFree tells them apart: pixels whose
    // palette would begin at kMappedFrom (kMappedFrom - 15 bytes and more) are
    // mapped too.
    if (RoundUp(pixels, kPaletteAlign) >= kMappedFrom) {
#ifdef VQ_GLIBC_MALLOC
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        if (palette <= page) return CreateMapped(record, pixels, palette, page);
#endif
        const uint64_t pixelsAt = RoundUp(palette, kPaletteAlign);
        if (pixelsAt + pixels > SIZE_MAX) return 0;
        uint8_t *block = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(pixelsAt + pixels)));
        if (block == nullptr) return 0;
        record->palette = block;
        record->bits = block + pixelsAt;
        return 1;
    }
    const uint64_t paletteAt = RoundUp(pixels, kPaletteAlign);
    uint64_t total = paletteAt + palette;
    if (total >= kSettledFrom && total < kSettledSize) total = kSettledSize;
    if (total > SIZE_MAX) return 0;
    uint8_t *block = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(total)));
    if (block == nullptr) return 0;
    record->bits = block;
    record->palette = block + paletteAt;
    return 1;
}

// The three forms ImageCreate gives, told apart by where the palette lies:
// before the pixels, a block at palette; kMappedFrom or more past them, a
// mapping at bits that ends in the palette's page; else a block at bits.
int32_t VQ_CALL ImageFree(ImageRecord *record) {
    if (record == nullptr) return 0;
    if (record->bits != nullptr) {
        const uintptr_t bits = reinterpret_cast<uintptr_t>(record->bits);
        const uintptr_t palette = reinterpret_cast<uintptr_t>(record->palette);
        if (palette < bits) {
            std::free(record->palette);
        } else if (palette - bits >= kMappedFrom) {
#ifdef VQ_GLIBC_MALLOC
            munmap(record->bits, palette - bits + 1);
#endif
        } else {
            std::free(record->bits);
        }
    }
    record->bits = nullptr;
    record->palette = nullptr;
    return 1;
}

}  // extern "C"
