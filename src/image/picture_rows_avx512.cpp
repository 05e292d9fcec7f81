#include "image/picture_rows_avx512.h"

#include "core/cpu.h"

#if VQ_AVX512
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "core/bits.h"

namespace vqqr {
namespace {

// No byte's pixels reach past a chunk's window.
constexpr bool ChunksFitTheirWindows() {
    for (uint32_t ms = PixelBytePlan::kMinModuleSize; ms <= PixelBytePlan::kMaxModuleSize; ++ms) {
        const uint32_t lastByteStart = 8 * (PixelChunkBytes(ms) - 1);
        if (lastByteStart / ms + 1 + PixelByteSpan(ms) > PixelBytePlan::kWindowBits) return false;
    }
    return true;
}
static_assert(ChunksFitTheirWindows());
static_assert(PixelBytePlan::kExtWords * 64 >= 1 + kMatrixSide + PixelBytePlan::kWindowBits);

// Word j of a row's units (bits or bytes: a light one, then one a module, of
// a symbol of `side` modules) as bits, set for the units past the side: for
// side 21, word 0 from bit 22 on.
constexpr uint64_t PastSideBits(uint32_t side, uint32_t j) {
    const uint32_t units = side + 1;
    const uint32_t below = units > 64 * j ? units - 64 * j : 0;
    return below >= 64 ? 0 : ~uint64_t{0} << below;
}

// Pixels x past the lead of a chunk holding modules, at most a version 40
// side of modules and a chunk further, are divided by the module size as
// (x * ModuleReciprocal(moduleSize)) >> kReciprocalShift: exact while
// x < 2^21 / moduleSize, and the product fits 31 bits.
constexpr uint32_t kReciprocalShift = 21;
constexpr uint32_t ModuleReciprocal(uint32_t moduleSize) {
    return ((uint32_t{1} << kReciprocalShift) + moduleSize - 1) / moduleSize;
}
constexpr bool ReciprocalsDivide() {
    for (uint32_t ms = PixelBytePlan::kMinModuleSize; ms <= PixelBytePlan::kMaxModuleSize; ++ms) {
        const uint64_t most = uint64_t{kMatrixSide} * ms + 8 * PixelChunkBytes(ms);
        if (most >= (uint64_t{1} << kReciprocalShift) / ms) return false;
        if (most * ModuleReciprocal(ms) >= (uint64_t{1} << 31)) return false;
    }
    return true;
}
static_assert(ReciprocalsDivide());

// The spread of module sizes that divide a byte: pixel p shows bit
// (p - before) / moduleSize (rounded down) of the light bit and the modules,
// before = lead - moduleSize pixels, at least -moduleSize.
void PlanSpreadPixels(uint32_t side, uint64_t lead, uint32_t moduleSize, PixelBytePlan &plan) {
    const int64_t ms = moduleSize;
    const int64_t before = static_cast<int64_t>(lead) - ms;
    const int64_t whole = before >= 0 ? before / ms : -1;
    const int64_t part = before - whole * ms;
    plan.spreadFirst = static_cast<int32_t>(-whole - 1);
    // Row 7 - k of the affine map (its byte k) picks pixel k's bit.
    uint64_t matrix = 0;
    for (int64_t k = 0; k < 8; ++k) matrix |= uint64_t{1} << (k < part ? 0 : (k - part) / ms + 1) << (8 * k);
    plan.spreadMatrix = matrix;
    plan.spreadStep = 64 / moduleSize;
    const uint32_t fieldStep = 8 / moduleSize;  // bits from a byte's field to the next one's
    uint64_t control = 0;
    for (uint32_t i = 0; i < 8; ++i) control |= uint64_t{(plan.spreadFirst & 7) + fieldStep * i} << (8 * i);
    plan.spreadControl = control;
    for (uint32_t j = 0; j < 64; ++j) plan.spreadIndex[j] = static_cast<uint8_t>(j / 8 * fieldStep + j % 8);
    plan.firstVector = static_cast<uint32_t>(lead / 512);
    plan.lastVector = static_cast<uint32_t>((lead + uint64_t{side} * moduleSize - 1) / 512);
}

// The bytes of the chunks firstChunk..lastChunk, sixteen at a time, from the
// pixel of each byte past the lead (negative before it): its module bit (0
// before module 0, 1 + m for module m, side + 1 past the side) and where
// that ends.
[[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] inline void PlanChunkPixels(uint32_t side, uint64_t lead,
                                                                                  uint32_t moduleSize,
                                                                                  PixelBytePlan &plan) {
    using Lanes = int32_t __attribute__((vector_size(64)));
    using LaneBytes = int8_t __attribute__((vector_size(16)));
    constexpr Lanes kByteStarts = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120};
    const uint64_t chunkPixels = 8 * plan.chunkBytes;
    const int32_t reciprocal = static_cast<int32_t>(ModuleReciprocal(moduleSize));
    const int32_t sideBits = static_cast<int32_t>(side);
    for (uint32_t c = plan.firstChunk; c <= plan.lastChunk; ++c) {
        const uint32_t i = c - plan.firstChunk;
        // The chunk's first pixel lies at most a chunk before the lead.
        const int32_t startPast = static_cast<int32_t>(static_cast<int64_t>(c * chunkPixels) - static_cast<int64_t>(lead));
        const int32_t startModule = startPast < 0 ? 0 : (startPast * reciprocal) >> kReciprocalShift;
        const int32_t windowStart = startPast < 0 ? 0 : startModule >= sideBits ? sideBits + 1 : startModule + 1;
        plan.windowStart[i] = static_cast<uint8_t>(windowStart);
        std::memset(plan.first[i], 0, sizeof plan.first[i]);
        std::memset(plan.firstPixels[i], 8, sizeof plan.firstPixels[i]);
        for (uint32_t b = 0; b < plan.chunkBytes; b += 16) {
            const Lanes x = startPast + static_cast<int32_t>(8 * b) + kByteStarts;
            const Lanes before = x < 0;
            const Lanes m = ((before ? 0 : x) * reciprocal) >> kReciprocalShift;
            const Lanes past = m >= sideBits;
            const Lanes bit = before ? 0 : past ? sideBits + 1 : m + 1;
            const Lanes end = before ? 0 : past ? Lanes{} + (1 << 30) : (m + 1) * static_cast<int32_t>(moduleSize);
            const Lanes shown = end - x < 8 ? end - x : 8;
            const LaneBytes first = __builtin_convertvector(bit - windowStart, LaneBytes);
            const LaneBytes pixels = __builtin_convertvector(shown, LaneBytes);
            std::memcpy(plan.first[i] + b, &first, sizeof first);
            std::memcpy(plan.firstPixels[i] + b, &pixels, sizeof pixels);
        }
    }
}

// A row's module bytes for the permutes, in four vectors: a light byte, one
// byte a module, then light bytes past the symbol's side.
class ModuleBytes {
public:
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] ModuleBytes(const ModuleRunPlan &plan, const uint64_t *line,
                                                                       __m512i light, __m512i dark) {
        uint64_t carry = 1;  // the light byte
        for (int j = 0; j < ModuleRunPlan::kByteVectors; ++j) {
            const uint64_t word = j < kLineWords ? line[j] : 0;
            bytes_[j] = _mm512_mask_blend_epi8(word << 1 | carry | plan.pastSide[j], dark, light);
            carry = word >> 63;
        }
    }
    // The units of word w, firstWord <= w <= lastWord, as bytes of light or
    // dark in the plan's order: two permutes of 128 bytes each, the eighth
    // bit of the index choosing between them.
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] __m512i Word(const ModuleRunPlan &plan, uint32_t w) const {
        const uint32_t i = w - plan.firstWord;
        const __m512i index = _mm512_add_epi8(_mm512_load_si512(plan.indices[plan.permute[i]]),
                                              _mm512_set1_epi8(static_cast<char>(plan.windowStart[i])));
        const __m512i low = _mm512_permutex2var_epi8(bytes_[0], index, bytes_[1]);
        const __m512i high = _mm512_permutex2var_epi8(bytes_[2], index, bytes_[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
    }

private:
    __m512i bytes_[ModuleRunPlan::kByteVectors];
};

// The chunks of a 1-bit row: the row's module bits, light before and after
// the modules, and for each chunk its window of them as bytes of 0 or 0xFF,
// the byte of each pixel's module bit picked by a permute for each of the
// span bits a byte shows, and the pixels that show each taken from it.
template <uint32_t kSpan>
class PixelChunks {
public:
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] PixelChunks(const PixelBytePlan &plan, const uint64_t *line)
        : plan_(plan) {
#if defined(__i386__)
        __m128i carry = _mm_cvtsi32_si128(1);  // the light bit
        for (uint32_t j = 0; j < PixelBytePlan::kExtWords; ++j) {
            const __m128i word = j < kLineWords ? Word(line + j) : _mm_setzero_si128();
            _mm_storel_epi64(reinterpret_cast<__m128i *>(bits_ + j),
                             _mm_or_si128(_mm_or_si128(_mm_slli_epi64(word, 1), carry), Word(plan.pastSide + j)));
            carry = _mm_srli_epi64(word, 63);
        }
#else
        uint64_t carry = 1;  // the light bit
        for (uint32_t j = 0; j < PixelBytePlan::kExtWords; ++j) {
            const uint64_t word = j < kLineWords ? line[j] : 0;
            bits_[j] = word << 1 | carry | plan.pastSide[j];
            carry = word >> 63;
        }
#endif
        bits_[PixelBytePlan::kExtWords] = 0;
    }

    // Chunk c of the row, in the low kChunkBytes bytes.
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] __m512i Chunk(uint32_t c) const {
        static_assert(PixelByteSpan(2) - 2 + 8 < 16);  // the pixels counted in `shown`
        if (c < plan_.firstChunk || c > plan_.lastChunk) return _mm512_set1_epi8(-1);
        // From pixel k (0..15) of a byte on, as its bits, in each lane: 0xFF >> k,
        // none from 8 on.
        const __m512i fromPixel = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_setr_epi8(-1, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0));
        const uint32_t i = c - plan_.firstChunk;
        const uint32_t start = plan_.windowStart[i];
        const __m512i low = _mm512_movm_epi8(BitsFrom(start));
        const __m512i high = _mm512_movm_epi8(BitsFrom(start + 64));
        __m512i index = _mm512_load_si512(plan_.first[i]);
        __m512i shown = _mm512_load_si512(plan_.firstPixels[i]);  // pixels before the next bit's
        __m512i v = _mm512_permutex2var_epi8(low, index, high);
        for (uint32_t j = 1; j < kSpan; ++j) {
            index = _mm512_add_epi8(index, _mm512_set1_epi8(1));
            const __m512i next = _mm512_permutex2var_epi8(low, index, high);
            const __m512i from = _mm512_shuffle_epi8(fromPixel, shown);
            v = _mm512_ternarylogic_epi64(from, next, v, 0xCA);  // from ? next : v, bit by bit
            if (j + 1 < kSpan) shown = _mm512_add_epi8(shown, _mm512_set1_epi8(static_cast<char>(plan_.moduleSize)));
        }
        return v;
    }

private:
    // The 64 module bits from bit k on.
#if defined(__i386__)
    // A 32-bit build holds a word in two registers, and a mask built there
    // reaches a mask register through memory it was stored to in halves,
    // which stalls; so the words are shifted in a vector register and stored
    // whole.
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] static __m128i Word(const uint64_t *p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    }
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] __mmask64 BitsFrom(uint32_t k) const {
        const uint32_t w = k / 64, s = k % 64;
        const __m128i bits = _mm_or_si128(_mm_srl_epi64(Word(bits_ + w), _mm_cvtsi32_si128(static_cast<int>(s))),
                                          _mm_sll_epi64(_mm_slli_epi64(Word(bits_ + w + 1), 1),
                                                        _mm_cvtsi32_si128(static_cast<int>(63 - s))));
        __mmask64 mask;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(&mask), bits);
        return _load_mask64(&mask);
    }
#else
    [[gnu::always_inline]] uint64_t BitsFrom(uint32_t k) const { return LineBitsFrom(bits_, k); }
#endif

    const PixelBytePlan &plan_;
    uint64_t bits_[PixelBytePlan::kExtWords + 1];  // light module bits, and a clear word after them
};

// Byte k of the vector holds k.
[[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] inline __m512i ByteNumbers() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
                           41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
                           19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// A 1-bit row as 64-byte vectors of its chunks, 64 / kChunkBytes to a
// vector, side by side.
template <uint32_t kSpan, uint32_t kChunkBytes>
class ChunkVectors {
public:
    static_assert(kChunkBytes == 32 || kChunkBytes == 64);
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] ChunkVectors(const PixelBytePlan &plan, const uint64_t *line)
        : row_(plan, line) {}

    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] __m512i Vector(uint32_t c) const {
        constexpr uint32_t kChunks = 64 / kChunkBytes;
        // The low halves of two values side by side, by 128-bit lanes.
        constexpr int kLowHalves = _MM_SHUFFLE(1, 0, 1, 0);
        if constexpr (kChunks == 1) {
            return row_.Chunk(c);
        } else {
            return _mm512_maskz_shuffle_i64x2(0xFF, row_.Chunk(2 * c), row_.Chunk(2 * c + 1), kLowHalves);
        }
    }

private:
    const PixelChunks<kSpan> row_;
};

// A 1-bit row of 2, 4 or 8 pixels a module as 64-byte vectors, each from
// the plan's spread: VPERMB gives each word of a vector its window of the
// module bits' bytes, VPMULTISHIFTQB each byte its field, GF2P8AFFINEQB the
// field's pixels.
class SpreadPixels {
public:
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] SpreadPixels(const PixelBytePlan &plan, const uint64_t *line)
        : plan_(plan) {
        static_assert(kLineWords < 8 && PixelBytePlan::kExtWords < 8);
        // The light bit, one a module, and light past them: the line's words
        // moved up a bit, then words of light bits.
        const __m512i words = _mm512_maskz_loadu_epi64((1u << kLineWords) - 1, line);
        const __m512i below = _mm512_maskz_permutexvar_epi64(0xFE, _mm512_setr_epi64(0, 0, 1, 2, 3, 4, 5, 6), words);
        const __m512i past =
            _mm512_mask_loadu_epi64(_mm512_set1_epi64(-1), (1u << PixelBytePlan::kExtWords) - 1, plan.pastSide);
        const __m512i lightBit = _mm512_maskz_set1_epi64(1, 1);
        bits_ = _mm512_ternarylogic_epi64(_mm512_maskz_slli_epi64(0xFF, words, 1),
                                          _mm512_maskz_srli_epi64(0xFF, below, 63), _mm512_or_si512(past, lightBit), 0xFE);
    }

    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] __m512i Vector(uint32_t v) const {
        if (v < plan_.firstVector || v > plan_.lastVector) return _mm512_set1_epi8(-1);
        // The first byte of the vector's window: between -33 (a vector that
        // begins 511 pixels before the modules, at 2 pixels a module) and 23,
        // so that its bytes' indices lie within -33..58.
        const int32_t window = (plan_.spreadFirst >> 3) + static_cast<int32_t>(v * plan_.spreadStep);
        const __m512i index =
            _mm512_add_epi8(_mm512_load_si512(plan_.spreadIndex), _mm512_set1_epi8(static_cast<char>(window)));
        const __mmask64 inside = _mm512_cmplt_epu8_mask(index, _mm512_set1_epi8(64));  // else light
        const __m512i bytes = _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(-1), inside, index, bits_);
        const __m512i control = _mm512_set1_epi64(static_cast<long long>(plan_.spreadControl));
        const __m512i fields = _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, control, bytes);
        return _mm512_gf2p8affine_epi64_epi8(fields, _mm512_set1_epi64(static_cast<long long>(plan_.spreadMatrix)), 0);
    }

private:
    const PixelBytePlan &plan_;
    __m512i bits_;
};

// A 1-bit row of `bytes` bytes (a multiple of 4) at out, a vector at a time.
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawSpreadPixels(const PixelBytePlan &plan, const uint64_t *line,
                                                                     uint8_t *out, size_t bytes) {
    const SpreadPixels row(plan, line);
    const uint32_t whole = static_cast<uint32_t>(bytes / 64);
    for (uint32_t v = 0; v < whole; ++v) _mm512_storeu_si512(out + size_t{v} * 64, row.Vector(v));
    if (const size_t rest = bytes % 64; rest != 0) {
        // The first `rest` bytes, by a compare: in a 32-bit build a mask made
        // in general registers reaches a mask register through memory.
        const __mmask64 first = _mm512_cmplt_epu8_mask(ByteNumbers(), _mm512_set1_epi8(static_cast<char>(rest)));
        _mm512_mask_storeu_epi8(out + size_t{whole} * 64, first, row.Vector(whole));
    }
}

// A 1-bit row of `bytes` bytes (a multiple of 4) at out, a chunk at a time.
template <uint32_t kSpan, uint32_t kChunkBytes>
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawPixelChunks(const PixelBytePlan &plan, const uint64_t *line,
                                                                    uint8_t *out, size_t bytes) {
    const PixelChunks<kSpan> row(plan, line);
    constexpr uint64_t kChunkMask = ~uint64_t{0} >> (64 - kChunkBytes);
    const uint32_t whole = static_cast<uint32_t>(bytes / kChunkBytes);
    for (uint32_t c = 0; c < whole; ++c) _mm512_mask_storeu_epi8(out + size_t{c} * kChunkBytes, kChunkMask, row.Chunk(c));
    if (const size_t rest = bytes % kChunkBytes; rest != 0) {
        _mm512_mask_storeu_epi8(out + size_t{whole} * kChunkBytes, kChunkMask >> (kChunkBytes - rest), row.Chunk(whole));
    }
}

// The first `bytes` bytes of a 1-bit row, the 64-byte vectors of Row,
// kVectors of them (bytes > 64 (kVectors - 1)), held in registers and
// stored into `rows` rows from out on, `stride` bytes apart: the last vector
// ends at `bytes`, made of the two last vectors where bytes is no multiple
// of 64.
template <typename Row, uint32_t kVectors>
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawHeldRows(const PixelBytePlan &plan, const uint64_t *line,
                                                                 uint8_t *out, size_t bytes, size_t stride,
                                                                 uint32_t rows) {
    static_assert(kVectors >= 2);
    const Row row(plan, line);
    __m512i v[kVectors];
    for (uint32_t c = 0; c < kVectors; ++c) v[c] = row.Vector(c);
    const uint32_t tail = static_cast<uint32_t>(bytes % 64);
    if (tail != 0) {
        const __m512i from = _mm512_add_epi8(ByteNumbers(), _mm512_set1_epi8(static_cast<char>(tail)));
        v[kVectors - 1] = _mm512_permutex2var_epi8(v[kVectors - 2], from, v[kVectors - 1]);
    }
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *const at = out + r * stride;
        for (uint32_t c = 0; c + 1 < kVectors; ++c) _mm512_storeu_si512(at + 64 * c, v[c]);
        _mm512_storeu_si512(at + bytes - 64, v[kVectors - 1]);
    }
}

// The rows of DrawHeldRows from 2 to kHeldPixelVectors vectors.
template <typename Row, size_t... K>
void DrawHeldRowsOf(std::index_sequence<K...>, const PixelBytePlan &plan, const uint64_t *line, uint8_t *out,
                    size_t bytes, size_t stride, uint32_t rows) {
    const size_t vectors = (bytes + 63) / 64;
    static_cast<void>(
        ((vectors == K + 2 && (DrawHeldRows<Row, K + 2>(plan, line, out, bytes, stride, rows), true)) || ...));
}

}  // namespace

// Word w of the rows begins 64 w - lead bytes into the modules: with lead 44
// and run 20, word 1 at 20, the start of module 1 (window base 1, offset 0),
// word 2 at 84, 4 bytes into module 4 (base 4, offset 4). Word 0 begins
// before module 0 and takes a permute of its own, whose window begins with
// the light byte.
void PlanModuleRuns(uint32_t side, uint32_t lead, uint32_t run, ModuleRunPlan &plan) {
    plan.run = run;
    plan.firstWord = lead / 64;
    plan.lastWord = (lead + side * run - 1) / 64;
    for (uint32_t j = 0; j < ModuleRunPlan::kByteVectors; ++j) plan.pastSide[j] = PastSideBits(side, j);
    int16_t permuteOfOffset[64];
    for (int16_t &p : permuteOfOffset) p = -1;
    uint32_t permutes = 0;
    for (uint32_t w = plan.firstWord; w <= plan.lastWord; ++w) {
        const int32_t at = static_cast<int32_t>(64 * w) - static_cast<int32_t>(lead);  // bytes into module 0
        const int32_t base = at < 0 ? -1 : at / static_cast<int32_t>(run);  // the window's first module
        const int32_t offset = at < 0 ? at : at % static_cast<int32_t>(run);
        int16_t &known = at < 0 ? plan.permute[0] : permuteOfOffset[offset];
        if (at < 0 || known < 0) {
            known = static_cast<int16_t>(permutes);
            // Window byte 0 shows the first -at bytes (the light byte) or the
            // rest of its module, run - offset bytes; each further one run.
            uint8_t *const indices = plan.indices[permutes];
            uint32_t count = at < 0 ? static_cast<uint32_t>(-at) : run - static_cast<uint32_t>(offset);
            for (uint32_t u = 0, index = 0; u < 64; u += count, ++index, count = run) {
                if (count > 64 - u) count = 64 - u;
                std::memset(indices + u, static_cast<int>(index), count);
            }
            ++permutes;
        }
        plan.windowStart[w - plan.firstWord] = static_cast<uint8_t>(base + 1);
        plan.permute[w - plan.firstWord] = known;
    }
}

// The chunks that hold the modules and the bits past the side, then the
// spread or the chunks' bytes.
[[gnu::target(VQ_AVX512_TARGET)]] void PlanPixelBytes(uint32_t side, uint64_t lead, uint32_t moduleSize,
                                                      PixelBytePlan &plan) {
    plan.chunkBytes = PixelChunkBytes(moduleSize);
    plan.moduleSize = moduleSize;
    const uint64_t chunkPixels = 8 * plan.chunkBytes;
    plan.firstChunk = static_cast<uint32_t>(lead / chunkPixels);
    plan.lastChunk = static_cast<uint32_t>((lead + uint64_t{side} * moduleSize - 1) / chunkPixels);
    for (uint32_t j = 0; j < PixelBytePlan::kExtWords; ++j) plan.pastSide[j] = PastSideBits(side, j);
    plan.spread = 8 % moduleSize == 0;
    if (plan.spread) {
        PlanSpreadPixels(side, lead, moduleSize, plan);
    } else {
        PlanChunkPixels(side, lead, moduleSize, plan);
    }
}

// The spread module sizes by their vectors, the others by chunks of the
// size and span of theirs (PixelChunkBytes, PixelByteSpan).
void DrawPixelBytesOnAvx512(const PixelBytePlan &plan, const uint64_t *line, uint8_t *out, size_t bytes) {
    static_assert(PixelByteSpan(3) == 4 && PixelByteSpan(5) == 3 && PixelByteSpan(6) == 3 && PixelByteSpan(7) == 2 &&
                  PixelByteSpan(64) == 2);
    if (plan.spread) {
        DrawSpreadPixels(plan, line, out, bytes);
        return;
    }
    switch (plan.moduleSize) {
        case 3: DrawPixelChunks<4, PixelChunkBytes(3)>(plan, line, out, bytes); return;
        case 5:
        case 6: DrawPixelChunks<3, PixelChunkBytes(5)>(plan, line, out, bytes); return;
        default: DrawPixelChunks<2, PixelChunkBytes(7)>(plan, line, out, bytes); return;
    }
}

void DrawHeldPixelRowsOnAvx512(const PixelBytePlan &plan, const uint64_t *line, uint8_t *out, size_t bytes,
                               size_t stride, uint32_t rows) {
    static_assert(PixelChunkBytes(3) == 32 && PixelChunkBytes(5) == 64);
    static_assert(PixelByteSpan(3) == 4 && PixelByteSpan(5) == 3 && PixelByteSpan(6) == 3 && PixelByteSpan(7) == 2);
    constexpr auto kCounts = std::make_index_sequence<kHeldPixelVectors - 1>{};
    if (plan.spread) {
        DrawHeldRowsOf<SpreadPixels>(kCounts, plan, line, out, bytes, stride, rows);
        return;
    }
    switch (plan.moduleSize) {
        case 3: DrawHeldRowsOf<ChunkVectors<4, 32>>(kCounts, plan, line, out, bytes, stride, rows); break;
        case 5:
        case 6: DrawHeldRowsOf<ChunkVectors<3, 64>>(kCounts, plan, line, out, bytes, stride, rows); break;
        default: DrawHeldRowsOf<ChunkVectors<2, 64>>(kCounts, plan, line, out, bytes, stride, rows); break;
    }
}

[[gnu::target(VQ_AVX512_TARGET)]] void DrawRunBytesOnAvx512(const ModuleRunPlan &plan, const uint64_t *line,
                                                           uint8_t *out, size_t bytes, uint8_t lightByte,
                                                           uint8_t darkByte) {
    const __m512i light = _mm512_set1_epi8(static_cast<char>(lightByte));
    const ModuleBytes modules(plan, line, light, _mm512_set1_epi8(static_cast<char>(darkByte)));
    const uint32_t words = static_cast<uint32_t>((bytes + 63) / 64);
    for (uint32_t w = 0; w < words; ++w) {
        const __m512i v = w < plan.firstWord || w > plan.lastWord ? light : modules.Word(plan, w);
        if (64 * (w + 1) <= bytes) {
            _mm512_storeu_si512(out + 64 * w, v);
        } else {
            _mm512_mask_storeu_epi8(out + 64 * w, ~uint64_t{0} >> (64 - (bytes - 64 * w)), v);
        }
    }
}

bool PlanRowsOnAvx512(uint32_t side, uint32_t moduleSize, uint32_t marginLeft, uint32_t bytesPerPixel,
                      uint32_t leadPixels, Avx512Rows &rows) {
    static_assert(ModuleRunPlan::kMaxRun == PixelBytePlan::kMaxModuleSize && PixelBytePlan::kMinModuleSize == 2);
    const bool bitRows = bytesPerPixel == 0;
    const uint64_t run = uint64_t{moduleSize} * (bitRows ? 1 : bytesPerPixel);
    if (run > ModuleRunPlan::kMaxRun || (bitRows && moduleSize == 1)) return false;
    if (bitRows) {
        PlanPixelBytes(side, uint64_t{marginLeft} + leadPixels, moduleSize, rows.pixelBytes);
        rows.drawPixelBytes = DrawPixelBytesOnAvx512;
        rows.drawHeldPixelRows = DrawHeldPixelRowsOnAvx512;
    } else {
        PlanModuleRuns(side, marginLeft * bytesPerPixel, static_cast<uint32_t>(run), rows.runs);
        rows.drawRunBytes = DrawRunBytesOnAvx512;
    }
    return true;
}

}  // namespace vqqr
#endif
