#include "image/image.h"

#include <cstring>
#include <utility>

#include "core/bits.h"

#if VQ_AVX512
#include <immintrin.h>
#endif

namespace vqqr {
namespace {

constexpr int kLineWords = PictureRows::kLineWords;

// The first count bits (from bit 63 down) set, 0 <= count <= 64.
constexpr uint64_t TopBits(uint32_t count) { return count == 0 ? 0 : ~uint64_t{0} << (64 - count); }

// Writes one picture row, pixel by pixel from the left, the leftmost pixel of
// a byte in its bit 7; whole words at a time.
class RowWriter {
public:
    explicit RowWriter(uint8_t *out) : out_(out) {}

    // count (1..64) pixels, the first in bit 63 of bits; bits below are zero.
    void Put(uint64_t bits, uint32_t count) {
        acc_ |= bits >> filled_;
        filled_ += count;
        if (filled_ >= 64) {
            Store();
            filled_ -= 64;
            acc_ = filled_ != 0 ? bits << (count - filled_) : 0;
        }
    }
    void Fill(bool light, uint32_t count) {
        const uint64_t word = light ? ~uint64_t{0} : 0;
        for (; count >= 64; count -= 64) Put(word, 64);
        if (count > 0) Put(word & TopBits(count), count);
    }
    // The rest of the row up to `bytes` bytes is set; `bytes` is a multiple
    // of 4, so a word begun ends the row after 4 of its bytes or not before 8.
    void Finish(size_t bytes) {
        uint8_t *const end = start_ + bytes;
        if (filled_ != 0) {
            acc_ |= ~uint64_t{0} >> filled_;
            if (end - out_ >= 8) {
                Store();
            } else {
                StoreBytes(4);
                out_ += 4;
            }
        }
        std::memset(out_, 0xFF, static_cast<size_t>(end - out_));
    }

private:
    // The first count (4 or 8) bytes of the word, most significant first.
    void StoreBytes(size_t count) {
        const uint64_t bytes = BigEndian(acc_);
        std::memcpy(out_, &bytes, count);
    }
    void Store() {
        StoreBytes(8);
        out_ += 8;
    }

    uint8_t *out_;
    uint8_t *const start_ = out_;
    uint64_t acc_ = 0;
    uint32_t filled_ = 0;
};

// The pixels of `modules` modules of moduleSize pixels (modules * moduleSize
// <= 64), the first module in bit 0 of the index, as modules * moduleSize
// bits from bit 63 down.
void BuildSpreadTable(uint32_t moduleSize, uint32_t modules, uint64_t *pixels) {
    const uint64_t module = TopBits(moduleSize);
    for (uint32_t v = 0; v < (1u << modules); ++v) {
        uint64_t bits = 0;
        for (uint32_t m = 0; m < modules; ++m) {
            if ((v >> m) & 1) bits |= module >> (m * moduleSize);
        }
        pixels[v] = bits;
    }
}

// Bits k.. of a line, bit k in bit 0; the line's last word is clear.
uint64_t LineBitsFrom(const uint64_t (&line)[kLineWords], uint32_t k) {
    const uint32_t w = k / 64, s = k % 64;
    return (line[w] >> s) | ((line[w + 1] << 1) << (63 - s));
}

// The modules of one row: line holds the light bits of s modules; spread,
// when not null, the table of BuildSpreadTable for `group` modules.
// Whole words of 64 pixels from kLookups look-ups of `group` modules each,
// from module 0 on while they fit in the s modules; returns the modules put.
template <uint32_t kLookups>
[[gnu::always_inline]] inline uint32_t PutWords(RowWriter &w, const uint64_t (&line)[kLineWords], uint32_t s,
                                                const uint64_t *spread, uint32_t group) {
    constexpr uint32_t kGroupPixels = 64 / kLookups;
    const uint64_t index = (uint64_t{1} << group) - 1;
    const uint32_t wordModules = kLookups * group;
    uint32_t k = 0;
    for (; k + wordModules <= s; k += wordModules) {
        const uint64_t bits = LineBitsFrom(line, k);
        uint64_t word = spread[bits & index];
        for (uint32_t j = 1; j < kLookups; ++j) word |= spread[(bits >> (j * group)) & index] >> (j * kGroupPixels);
        w.Put(word, 64);
    }
    return k;
}

// wordLookups: 64 / (group * moduleSize) where that divides 64, else 0.
void PutModules(RowWriter &w, const uint64_t (&line)[kLineWords], uint32_t s, uint32_t moduleSize,
                const uint64_t *spread, uint32_t group, uint32_t wordLookups) {
    if (moduleSize == 1) {
        for (uint32_t x = 0; x < s; x += 64) {
            const uint32_t count = s - x < 64 ? s - x : 64;
            w.Put(ReverseBits(line[x / 64]) & TopBits(count), count);  // module x in bit 63
        }
    } else if (spread != nullptr) {
        const uint32_t groupPixels = group * moduleSize;
        const uint64_t index = (uint64_t{1} << group) - 1;
        uint32_t k = 0;
        // Module sizes that divide 64 (2, 4, 8, ...): whole words of pixels,
        // each of wordLookups look-ups of group modules.
        switch (wordLookups) {
            case 1: k = PutWords<1>(w, line, s, spread, group); break;
            case 2: k = PutWords<2>(w, line, s, spread, group); break;
            case 4: k = PutWords<4>(w, line, s, spread, group); break;
            default: break;
        }
        for (; k + group <= s; k += group) w.Put(spread[LineBitsFrom(line, k) & index], groupPixels);
        if (k < s) {
            const uint32_t rest = (s - k) * moduleSize;
            w.Put(spread[LineBitsFrom(line, k) & index] & TopBits(rest), rest);
        }
    } else {
        for (uint32_t k = 0; k < s; ++k) w.Fill((line[k / 64] >> (k % 64)) & 1, moduleSize);
    }
}

// kStoreBytes equal bytes, held in a register and stored at once.
#if VQ_SSE2
class ByteStore {
public:
    static ByteStore Of(uint8_t b) { return ByteStore(_mm_set1_epi8(static_cast<char>(b))); }
    // This value, or this value ^ change when `bit` (0 or 1) is 1.
    ByteStore Toward(const ByteStore &change, uint64_t bit) const {
        return ByteStore(_mm_xor_si128(v_, _mm_and_si128(change.v_, _mm_set1_epi32(-static_cast<int32_t>(bit)))));
    }
    void StoreTo(uint8_t *out) const { _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v_); }

private:
    explicit ByteStore(__m128i v) : v_(v) {}
    __m128i v_;
};
constexpr size_t kStoreBytes = 16;
#else
class ByteStore {
public:
    static ByteStore Of(uint8_t b) { return ByteStore(b * 0x0101010101010101ull); }
    ByteStore Toward(const ByteStore &change, uint64_t bit) const { return ByteStore(v_ ^ (change.v_ & (0 - bit))); }
    void StoreTo(uint8_t *out) const { std::memcpy(out, &v_, sizeof v_); }

private:
    explicit ByteStore(uint64_t v) : v_(v) {}
    uint64_t v_;
};
constexpr size_t kStoreBytes = 8;
#endif

// No byte's pixels reach past a chunk's window.
constexpr bool ChunksFitTheirWindows() {
    for (uint32_t ms = 2; ms <= 64; ++ms) {
        const uint32_t lastByteStart = 8 * (PixelChunkBytes(ms) - 1);
        if (lastByteStart / ms + 1 + PixelByteSpan(ms) > PixelBytePlan::kWindowBits) return false;
    }
    return true;
}
static_assert(ChunksFitTheirWindows());
static_assert(PixelBytePlan::kExtWords * 64 >= 1 + kMatrixSide + PixelBytePlan::kWindowBits);

#if VQ_AVX512
// The plan of a row of bytes after `lead` bytes, each module `run` bytes
// (1..64). Word w begins 64 w - lead bytes into the modules: with lead 44
// and run 20, word 1 at 20, the start of module 1 (window base 1, offset 0),
// word 2 at 84, 4 bytes into module 4 (base 4, offset 4). Word 0 begins
// before module 0 and takes a permute of its own, whose window begins with
// the light byte.
void PlanModuleRuns(uint32_t side, uint32_t lead, uint32_t run, ModuleRunPlan &plan) {
    plan.run = run;
    plan.firstWord = lead / 64;
    plan.lastWord = (lead + side * run - 1) / 64;
    for (uint32_t j = 0; j < ModuleRunPlan::kByteVectors; ++j) {
        const uint32_t bytes = side + 1;  // the light byte and the modules
        const uint32_t below = bytes > 64 * j ? bytes - 64 * j : 0;
        plan.pastSide[j] = below >= 64 ? 0 : ~uint64_t{0} << below;
    }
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

// Pixels x past the lead of a chunk holding modules, at most a version 40
// side of modules and a chunk further, are divided by the module size as
// (x * ModuleReciprocal(moduleSize)) >> kReciprocalShift: exact while
// x < 2^21 / moduleSize, and the product fits 31 bits.
constexpr uint32_t kReciprocalShift = 21;
constexpr uint32_t ModuleReciprocal(uint32_t moduleSize) {
    return ((uint32_t{1} << kReciprocalShift) + moduleSize - 1) / moduleSize;
}
constexpr bool ReciprocalsDivide() {
    for (uint32_t ms = 2; ms <= 64; ++ms) {
        const uint64_t most = uint64_t{kMatrixSide} * ms + 8 * PixelChunkBytes(ms);
        if (most >= (uint64_t{1} << kReciprocalShift) / ms) return false;
        if (most * ModuleReciprocal(ms) >= (uint64_t{1} << 31)) return false;
    }
    return true;
}
static_assert(ReciprocalsDivide());

// Sixteen bytes of a chunk at a time, from the pixel of each byte past the
// lead (negative before it): its module bit (0 before module 0, 1 + m for
// module m, side + 1 past the side) and where that ends.
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void PlanPixelBytes(uint32_t side, uint64_t lead, uint32_t moduleSize,
                                                                   PixelBytePlan &plan) {
    plan.chunkBytes = PixelChunkBytes(moduleSize);
    plan.moduleSize = moduleSize;
    const uint64_t chunkPixels = 8 * plan.chunkBytes;
    plan.firstChunk = static_cast<uint32_t>(lead / chunkPixels);
    plan.lastChunk = static_cast<uint32_t>((lead + uint64_t{side} * moduleSize - 1) / chunkPixels);
    for (uint32_t j = 0; j < PixelBytePlan::kExtWords; ++j) {
        const uint32_t bits = side + 1;  // the light bit and the modules
        const uint32_t below = bits > 64 * j ? bits - 64 * j : 0;
        plan.pastSide[j] = below >= 64 ? 0 : ~uint64_t{0} << below;
    }
    plan.spread = 8 % moduleSize == 0;
    if (plan.spread) {
        // Pixel p shows bit (p - before) / moduleSize (rounded down) of the light
        // bit and the modules: before = lead - moduleSize pixels, at least
        // -moduleSize.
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
        return;
    }
    using Lanes = int32_t __attribute__((vector_size(64)));
    using LaneBytes = int8_t __attribute__((vector_size(16)));
    constexpr Lanes kByteStarts = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120};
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
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] ModuleBytes(const ModuleRunPlan &plan,
                                                                       const uint64_t (&line)[kLineWords],
                                                                       __m512i light, __m512i dark) {
        uint64_t carry = 1;  // the light byte
        for (int j = 0; j < ModuleRunPlan::kByteVectors; ++j) {
            const uint64_t word = j < PictureRows::kWords ? line[j] : 0;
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
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] PixelChunks(const PixelBytePlan &plan,
                                                                       const uint64_t (&line)[kLineWords])
        : plan_(plan) {
#if defined(__i386__)
        __m128i carry = _mm_cvtsi32_si128(1);  // the light bit
        for (uint32_t j = 0; j < PixelBytePlan::kExtWords; ++j) {
            const __m128i word = j < PictureRows::kWords ? Word(line + j) : _mm_setzero_si128();
            _mm_storel_epi64(reinterpret_cast<__m128i *>(bits_ + j),
                             _mm_or_si128(_mm_or_si128(_mm_slli_epi64(word, 1), carry), Word(plan.pastSide + j)));
            carry = _mm_srli_epi64(word, 63);
        }
#else
        uint64_t carry = 1;  // the light bit
        for (uint32_t j = 0; j < PixelBytePlan::kExtWords; ++j) {
            const uint64_t word = j < PictureRows::kWords ? line[j] : 0;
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
    [[gnu::always_inline]] uint64_t BitsFrom(uint32_t k) const {
        const uint32_t w = k / 64, s = k % 64;
        return (bits_[w] >> s) | ((bits_[w + 1] << 1) << (63 - s));
    }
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
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] ChunkVectors(const PixelBytePlan &plan,
                                                                        const uint64_t (&line)[kLineWords])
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
    [[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] SpreadPixels(const PixelBytePlan &plan,
                                                                        const uint64_t (&line)[kLineWords])
        : plan_(plan) {
        static_assert(PictureRows::kWords < 8 && PixelBytePlan::kExtWords < 8);
        // The light bit, one a module, and light past them: the line's words
        // moved up a bit, then words of light bits.
        const __m512i words = _mm512_maskz_loadu_epi64((1u << PictureRows::kWords) - 1, line);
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
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawSpreadPixelBytesOnAvx512(const PixelBytePlan &plan,
                                                                                 const uint64_t (&line)[kLineWords],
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
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawPixelBytesOnAvx512(const PixelBytePlan &plan,
                                                                           const uint64_t (&line)[kLineWords],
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
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawHeldPixelRowsOnAvx512(const PixelBytePlan &plan,
                                                                              const uint64_t (&line)[kLineWords],
                                                                              uint8_t *out, size_t bytes,
                                                                              size_t stride, uint32_t rows) {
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

// A row of `bytes` bytes at out: lightByte where a unit is light, else
// darkByte.
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawRunBytesOnAvx512(const ModuleRunPlan &plan,
                                                                         const uint64_t (&line)[kLineWords],
                                                                         uint8_t *out, size_t bytes,
                                                                         uint8_t lightByte, uint8_t darkByte) {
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
#endif

}  // namespace

ResultCode CreateSymbolPicture(const QREncodeParams &params, ImageRecord &image) {
    const PictureSize size = SymbolPictureSize(params);
    image.width = size.width;
    image.height = size.height;
    if (image.width == 0 || image.height == 0) return kResultNoMemory;

    const uint32_t stride = static_cast<uint32_t>(RowBytes(1, image.width));
    image.bitCount = 1;
    if (ImageCreate(&image, stride * image.height, kSymbolPaletteBytes) != 1) return kResultFailed;

    const uint8_t palette[kSymbolPaletteBytes] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(image.palette, palette, sizeof palette);
    return kResultOk;
}

PictureRows::PictureRows(const QREncodeParams &params, const SymbolWorkspace &ws, const RowForm &form)
    : side_(static_cast<uint32_t>(SymbolSide(params.version))),
      moduleSize_(params.moduleSize),
      marginLeft_(params.marginLeft),
      width_(SymbolPictureSize(params).width),
      height_(SymbolPictureSize(params).height),
      symbolBottom_(params.marginBottom),
      symbolTop_(params.marginBottom + side_ * moduleSize_),
      spreadModules_(SpreadModules(moduleSize_)),
      wordLookups_(WordLookups(moduleSize_)),
      form_(form) {
    uint64_t inside[kWords];
    for (int w = 0; w < kWords; ++w) {
        const uint32_t below = side_ > 64u * w ? side_ - 64u * w : 0;
        inside[w] = below >= 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1;
    }
    for (uint32_t y = 0; y < side_; ++y) {
        for (int w = 0; w < kWords; ++w) light_[y][w] = ~ws.darkCells.rows[y][w] & inside[w];
        light_[y][kWords] = 0;
    }
    // 1-bit rows of one pixel a module take a word of pixels from a shift,
    // faster than the permutes.
    const bool bitRows = form.bytesPerPixel == 0;
    const uint64_t run = uint64_t{moduleSize_} * (bitRows ? 1 : form.bytesPerPixel);
    if (!VQ_AVX512 || form.path != CpuPath::kAvx512 || run > 64 || (bitRows && moduleSize_ == 1)) {
        if (spreadModules_ != 0) BuildSpreadTable(moduleSize_, spreadModules_, spread_);
        return;
    }
#if VQ_AVX512
    if (bitRows) {
        PlanPixelBytes(side_, uint64_t{marginLeft_} + form.leadPixels, moduleSize_, pixelBytes_);
    } else {
        PlanModuleRuns(side_, marginLeft_ * form.bytesPerPixel, static_cast<uint32_t>(run), runs_);
    }
#endif
}

#if VQ_AVX512
namespace {

constexpr uint32_t kHeldPixelVectors = 8;

template <typename Row, size_t... K>
void DrawHeldPixelRows(std::index_sequence<K...>, const PixelBytePlan &plan, const uint64_t (&line)[kLineWords],
                       uint8_t *out, size_t bytes, size_t stride, uint32_t rows) {
    const size_t vectors = (bytes + 63) / 64;
    static_cast<void>(
        ((vectors == K + 2 && (DrawHeldPixelRowsOnAvx512<Row, K + 2>(plan, line, out, bytes, stride, rows), true)) ||
         ...));
}

}  // namespace
#endif

bool PictureRows::DrawInto(int32_t moduleRow, uint8_t *out, size_t bytes, size_t stride, uint32_t rows) const {
#if VQ_AVX512
    if (moduleRow == kMarginRow || pixelBytes_.chunkBytes == 0 || bytes <= 64 || bytes > 64 * kHeldPixelVectors) {
        return false;
    }
    static_assert(PixelChunkBytes(3) == 32 && PixelChunkBytes(5) == 64);
    static_assert(PixelByteSpan(3) == 4 && PixelByteSpan(5) == 3 && PixelByteSpan(6) == 3 && PixelByteSpan(7) == 2);
    constexpr auto kCounts = std::make_index_sequence<kHeldPixelVectors - 1>{};
    const uint64_t(&line)[kLineWords] = light_[moduleRow];
    if (pixelBytes_.spread) {
        DrawHeldPixelRows<SpreadPixels>(kCounts, pixelBytes_, line, out, bytes, stride, rows);
        return true;
    }
    switch (pixelBytes_.moduleSize) {
        case 3: DrawHeldPixelRows<ChunkVectors<4, 32>>(kCounts, pixelBytes_, line, out, bytes, stride, rows); break;
        case 5:
        case 6: DrawHeldPixelRows<ChunkVectors<3, 64>>(kCounts, pixelBytes_, line, out, bytes, stride, rows); break;
        default: DrawHeldPixelRows<ChunkVectors<2, 64>>(kCounts, pixelBytes_, line, out, bytes, stride, rows); break;
    }
    return true;
#else
    static_cast<void>(moduleRow);
    static_cast<void>(out);
    static_cast<void>(bytes);
    static_cast<void>(stride);
    static_cast<void>(rows);
    return false;
#endif
}

void PictureRows::Draw(int32_t moduleRow, uint8_t *out) const {
    const uint32_t leadPixels = form_.leadPixels;
    const size_t bytes = static_cast<size_t>(RowBytes(1, uint64_t{leadPixels} + width_));
    if (moduleRow == kMarginRow) {
        std::memset(out, 0xFF, bytes);
        return;
    }
#if VQ_AVX512
    if (pixelBytes_.spread) {
        DrawSpreadPixelBytesOnAvx512(pixelBytes_, light_[moduleRow], out, bytes);
        return;
    }
    if (pixelBytes_.chunkBytes != 0) {
        const uint64_t(&line)[kLineWords] = light_[moduleRow];
        static_assert(PixelByteSpan(3) == 4 && PixelByteSpan(5) == 3 && PixelByteSpan(6) == 3 && PixelByteSpan(7) == 2 &&
                      PixelByteSpan(64) == 2);
        switch (pixelBytes_.moduleSize) {
            case 3: DrawPixelBytesOnAvx512<4, PixelChunkBytes(3)>(pixelBytes_, line, out, bytes); return;
            case 5:
            case 6: DrawPixelBytesOnAvx512<3, PixelChunkBytes(5)>(pixelBytes_, line, out, bytes); return;
            default: DrawPixelBytesOnAvx512<2, PixelChunkBytes(7)>(pixelBytes_, line, out, bytes); return;
        }
    }
#endif
    RowWriter w(out);
    w.Fill(true, leadPixels + marginLeft_);
    PutModules(w, light_[moduleRow], side_, moduleSize_, spreadModules_ != 0 ? spread_ : nullptr, spreadModules_,
               wordLookups_);
    w.Finish(bytes);
}

// Each module from its first byte by kStoreBytes-byte stores, the last of which may
// run into the modules after it, whose own stores come later; the modules
// whose stores would pass the symbol's last byte are filled exactly.
void PictureRows::DrawBytes(int32_t moduleRow, uint8_t *out, uint8_t lightByte, uint8_t darkByte) const {
    const uint32_t bytesPerPixel = form_.bytesPerPixel;
    const size_t rowBytes = size_t{width_} * bytesPerPixel;
    if (moduleRow == kMarginRow) {
        std::memset(out, lightByte, rowBytes);
        return;
    }
#if VQ_AVX512
    if (runs_.run != 0) {
        DrawRunBytesOnAvx512(runs_, light_[moduleRow], out, rowBytes, lightByte, darkByte);
        return;
    }
#endif
    const size_t left = size_t{marginLeft_} * bytesPerPixel;
    const size_t moduleBytes = size_t{moduleSize_} * bytesPerPixel;
    const size_t storedBytes = (moduleBytes + kStoreBytes - 1) / kStoreBytes * kStoreBytes;  // per module, from its first byte
    const size_t symbolBytes = side_ * moduleBytes;
    const ByteStore dark = ByteStore::Of(darkByte);
    const ByteStore change = ByteStore::Of(static_cast<uint8_t>(darkByte ^ lightByte));

    std::memset(out, lightByte, left);
    uint8_t *const modules = out + left;
    const uint64_t(&line)[kLineWords] = light_[moduleRow];
    // The modules whose stores stay inside the symbol's bytes.
    const uint32_t stored = symbolBytes < storedBytes ? 0 : static_cast<uint32_t>((symbolBytes - storedBytes) / moduleBytes + 1);
    uint32_t x = 0;
    for (size_t at = 0; x < stored; ++x, at += moduleBytes) {
        const ByteStore value = dark.Toward(change, (line[x / 64] >> (x % 64)) & 1);
        value.StoreTo(modules + at);
        for (size_t b = kStoreBytes; b < moduleBytes; b += kStoreBytes) value.StoreTo(modules + at + b);
    }
    for (; x < side_; ++x) {
        std::memset(modules + x * moduleBytes, (line[x / 64] >> (x % 64)) & 1 ? lightByte : darkByte, moduleBytes);
    }
    std::memset(modules + symbolBytes, lightByte, rowBytes - left - symbolBytes);
}

namespace {

// Pictures of one pixel a module up to this many pixels wide are drawn a
// row at a time straight from the symbol's rows.
constexpr uint32_t kNarrowWords = 4;
constexpr uint32_t kNarrowWidth = 64 * kNarrowWords;

// Each stored row in a few words held light, the dark modules of its row
// cleared at their pixels, then stored.
void DrawNarrowPicture(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    const uint32_t side = static_cast<uint32_t>(SymbolSide(params.version));
    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    const uint32_t symbolBottom = params.marginBottom;
    const uint32_t words = (side + 63) / 64;
    for (uint32_t r = 0; r < image.height; ++r) {
        uint8_t *const out = image.bits + r * stride;
        if (r < symbolBottom || r >= symbolBottom + side) {
            std::memset(out, 0xFF, stride);
            continue;
        }
        const uint64_t *const dark = ws.darkCells.rows[side - 1 - (r - symbolBottom)];
        uint64_t row[kNarrowWords + 1] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
        for (uint32_t w = 0; w < words; ++w) {
            const uint64_t pixels = ReverseBits(dark[w]);  // module 64 w in bit 63
            const uint32_t at = params.marginLeft + 64 * w;
            row[at / 64] &= ~(pixels >> (at % 64));
            if (at % 64 != 0) row[at / 64 + 1] &= ~(pixels << (64 - at % 64));
        }
        // The row's bytes, a multiple of 4: whole words, then half of one.
        size_t at = 0;
        for (uint32_t w = 0; at + 8 <= stride; ++w, at += 8) {
            const uint64_t v = BigEndian(row[w]);
            std::memcpy(out + at, &v, sizeof v);
        }
        if (at < stride) {
            const uint64_t v = BigEndian(row[at / 8]);
            std::memcpy(out + at, &v, 4);
        }
    }
}

#if VQ_AVX512
// The same on the avx512 path, a row in one vector of four words: the dark
// words of its module row moved up by the words of the left margin and
// shifted by its bits, the first pixel in bit 0, then the bytes of the light
// pixels reversed at once, as the picture holds a byte's first pixel in bit
// 7.
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DrawNarrowPictureOnAvx512(const QREncodeParams &params,
                                                                             const SymbolWorkspace &ws,
                                                                             ImageRecord &image) {
    static_assert(kNarrowWords == 4 && PictureRows::kWords == 3);
    const uint32_t side = static_cast<uint32_t>(SymbolSide(params.version));
    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));  // at most 32 bytes
    const uint32_t symbolBottom = params.marginBottom;
    const int lead = static_cast<int>(params.marginLeft / 64);
    const int offset = static_cast<int>(params.marginLeft % 64);
    // Word k of the row holds dark words k - lead and k - lead - 1, where
    // those are 0..2.
    int64_t from[2][kNarrowWords] = {};
    __mmask8 held[2] = {0, 0};
    for (int back = 0; back < 2; ++back) {
        for (int k = 0; k < static_cast<int>(kNarrowWords); ++k) {
            const int d = k - lead - back;
            if (d >= 0 && d < PictureRows::kWords) {
                held[back] = static_cast<__mmask8>(held[back] | 1u << k);
                from[back][k] = d;
            }
        }
    }
    const __m256i fromWord = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[0]));
    const __m256i fromWordBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from[1]));
    const __m256i up = _mm256_set1_epi64x(offset);
    const __m256i down = _mm256_set1_epi64x(64 - offset);  // 64: nothing
    const __m256i reverseBitsOfBytes = _mm256_set1_epi64x(0x8040201008040201);
    const __mmask32 rowBytes = static_cast<__mmask32>(~uint64_t{0} >> (64 - stride));
    for (uint32_t r = 0; r < image.height; ++r) {
        __m256i dark = _mm256_setzero_si256();
        if (r >= symbolBottom && r < symbolBottom + side) {
            dark = _mm256_maskz_loadu_epi64(0x7, ws.darkCells.rows[side - 1 - (r - symbolBottom)]);
        }
        const __m256i pixels =
            _mm256_or_si256(_mm256_sllv_epi64(_mm256_maskz_permutexvar_epi64(held[0], fromWord, dark), up),
                            _mm256_srlv_epi64(_mm256_maskz_permutexvar_epi64(held[1], fromWordBefore, dark), down));
        const __m256i light = _mm256_ternarylogic_epi64(pixels, pixels, pixels, 0x55);  // ~pixels
        _mm256_mask_storeu_epi8(image.bits + r * stride, rowBytes,
                                _mm256_gf2p8affine_epi64_epi8(light, reverseBitsOfBytes, 0));
    }
}
#endif

}  // namespace

// Each run of equal rows is drawn once, whole words at a time, into its first
// stored row and copied to the others.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image, CpuPath path) {
    const ResultCode r = CreateSymbolPicture(params, image);
    if (r != kResultOk) return r;
    if (params.moduleSize == 1 && image.width <= kNarrowWidth) {
#if VQ_AVX512
        if (path == CpuPath::kAvx512) {
            DrawNarrowPictureOnAvx512(params, ws, image);
            return kResultOk;
        }
#endif
        DrawNarrowPicture(params, ws, image);
        return kResultOk;
    }

    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    const PictureRows rows(params, ws, RowForm{path, 0, 0});
    rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t firstRow, uint32_t rowCount) {
        uint8_t *first = image.bits + firstRow * stride;
        if (rows.DrawInto(moduleRow, first, stride, stride, rowCount)) return;
        rows.Draw(moduleRow, first);
        if (rowCount > 1) FillRows(path, first, stride, first + stride, stride, rowCount - 1);
    });
    return kResultOk;
}

}  // namespace vqqr
