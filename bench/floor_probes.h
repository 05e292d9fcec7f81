// Floor probes of the avx512 path: what one call at least costs on this
// processor, stage by stage, each the least work the stage must do at full
// vector width (512 bits), none of it the library's own code. The sum is
// the floor that vqqr_peer_bench sets the avx512 call against; each probe is
// described in docs/benchmarks.md.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "core/cpu.h"

namespace vqqr_bench {

// One symbol's shape, as the standard's tables give it.
struct FloorCase {
    int version;
    int blocks;         // error correction blocks
    int longestData;    // data codewords of the longest block
    int ecPerBlock;     // error correction codewords of each block
    int dataCodewords;  // of the whole symbol
};
inline constexpr FloorCase kFloorVersion1M = {1, 1, 16, 10, 16};
inline constexpr FloorCase kFloorVersion40M = {40, 49, 48, 28, 2334};

inline constexpr size_t kFloorProbeCount = 6;
inline constexpr const char *kFloorProbeNames[kFloorProbeCount] = {
    "blocks taken and freed (working storage, picture)",
    "input copied, packed into codewords",
    "Reed-Solomon, GFNI multiply-adds",
    "mask scoring, 8 candidates in one register",
    "placement, bits deposited into the lines",
    "picture written",
};

class FloorProbes {
public:
    void Prepare(const FloorCase &c, const std::string &input, size_t workspaceBytes) {
        case_ = c;
        side_ = 4 * c.version + 17;
        lineWords_ = (side_ + 63) / 64;
        input_ = input;
        workspaceBytes_ = workspaceBytes + input.size();
        pictureStride_ = (static_cast<size_t>(side_) + 31) / 32 * 4;
        codewords_.assign(static_cast<size_t>(c.dataCodewords + c.blocks * c.ecPerBlock) + kVectorBytes, 0);
        packed_.assign(input.size() + 2 * kVectorBytes, 0);
        copy_.assign(input.size() + 2 * kVectorBytes, 0);
        std::mt19937_64 generator(static_cast<uint64_t>(c.version));
        lines_.resize(2 * static_cast<size_t>(side_) * lineWords_);
        for (uint64_t &w : lines_) w = generator();
        placed_.assign(lines_.size(), 0);
        for (uint64_t &w : cellMasks_) w = generator() | generator();
        for (uint8_t &b : rsOperands_) b = static_cast<uint8_t>(generator());
        for (int y = 0; y < kMaskPeriod; ++y) {
            for (int w = 0; w < kMaxLineWords; ++w) {
                for (int m = 0; m < kCandidates; ++m) masks_[y][w][m] = MaskWord(m, y, w);
            }
        }
        picture_.assign(pictureStride_ * side_, 0);
    }

    void Run(size_t probe) {
        switch (probe) {
            case 0: Blocks(); break;
            case 1: Pack(); break;
            case 2: ReedSolomon(); break;
            case 3: Score(); break;
            case 4: Place(); break;
            case 5: Picture(); break;
        }
    }

private:
    static constexpr int kVectorBytes = 64;
    static constexpr int kCandidates = 8;
    static constexpr int kMaskPeriod = 12;  // every mask's rows repeat after 12 rows
    static constexpr int kMaxLineWords = 3;
    static constexpr int kAccumulators = 8;
    static constexpr int kOperandVectors = 16;

    // GCC 12 warns of the undefined source of the unmasked shifts and of
    // VPANDNQ; the masked shifts with every lane set are the same
    // instruction, and VPTERNLOGQ stands in for VPANDNQ.
    [[gnu::target(VQ_AVX512_TARGET)]] static __m512i Shr(__m512i x, unsigned n) {
        return _mm512_maskz_srli_epi64(0xFF, x, n);
    }

    // Bit x of word w of row y: mask m's condition at column 64 w + x.
    static uint64_t MaskWord(int m, int i, int w) {
        uint64_t word = 0;
        for (int x = 0; x < 64; ++x) {
            const int j = 64 * w + x;
            bool dark = false;
            switch (m) {
                case 0: dark = (i + j) % 2 == 0; break;
                case 1: dark = i % 2 == 0; break;
                case 2: dark = j % 3 == 0; break;
                case 3: dark = (i + j) % 3 == 0; break;
                case 4: dark = (i / 2 + j / 3) % 2 == 0; break;
                case 5: dark = (i * j) % 2 + (i * j) % 3 == 0; break;
                case 6: dark = ((i * j) % 2 + (i * j) % 3) % 2 == 0; break;
                default: dark = ((i + j) % 2 + (i * j) % 3) % 2 == 0; break;
            }
            if (dark) word |= uint64_t{1} << x;
        }
        return word;
    }

    // The call's two blocks: the working storage with the copy of the input,
    // and the picture through the image library.
    void Blocks() {
        unsigned char *ws = new (std::nothrow) unsigned char[workspaceBytes_];
        ImageRecord picture;
        ImageInit(&picture);
        picture.width = picture.height = static_cast<uint32_t>(side_);
        picture.bitCount = 1;
        ImageCreate(&picture, static_cast<uint32_t>(pictureStride_ * side_), 8);
        asm volatile("" : : "r"(ws), "r"(picture.bits) : "memory");
        ImageFree(&picture);
        delete[] ws;
    }

    // The input copied, then each codeword made of two neighbouring bytes
    // shifted by a half (a byte segment behind its 4-bit mode indicator), 64
    // codewords a step.
    [[gnu::target(VQ_AVX512_TARGET)]] void Pack() {
        const size_t n = input_.size();
        std::memcpy(copy_.data(), input_.data(), n);
        const __m512i high = _mm512_set1_epi8(static_cast<char>(0xF0));
        for (size_t i = 0; i < n; i += kVectorBytes) {
            const __m512i a = _mm512_loadu_si512(copy_.data() + i);
            const __m512i b = _mm512_loadu_si512(copy_.data() + i + 1);
            const __m512i v = _mm512_ternarylogic_epi64(_mm512_maskz_slli_epi16(~__mmask32{0}, a, 4), _mm512_maskz_srli_epi16(~__mmask32{0}, b, 4), high, 0xE4);
            _mm512_storeu_si512(packed_.data() + i, v);
        }
        asm volatile("" : : "r"(packed_.data()) : "memory");
    }

    // One GF2P8MULB and one exclusive or for each 64 multiply-adds that the
    // blocks' remainders need at least: a lone block's error correction
    // codewords in the lanes, one step a data codeword; several blocks a
    // block to each lane, one step a data codeword and an error correction
    // codeword.
    [[gnu::target(VQ_AVX512_TARGET)]] void ReedSolomon() {
        const int lanesOfBlocks = (case_.blocks + kVectorBytes - 1) / kVectorBytes;
        const int steps = case_.blocks == 1 ? case_.longestData : case_.longestData * case_.ecPerBlock * lanesOfBlocks;
        __m512i acc[kAccumulators];
        for (__m512i &a : acc) a = _mm512_setzero_si512();
        __m512i operands[kOperandVectors];
        for (int k = 0; k < kOperandVectors; ++k) operands[k] = _mm512_loadu_si512(rsOperands_ + kVectorBytes * k);
        for (int s = 0; s < steps; s += kAccumulators) {
            for (int k = 0; k < kAccumulators; ++k) {
                const __m512i d = _mm512_loadu_si512(codewords_.data() + (s % case_.longestData));
                acc[k] = _mm512_xor_si512(acc[k], _mm512_gf2p8mul_epi8(d, operands[(s + k) % kOperandVectors]));
            }
        }
        for (int k = 0; k < kAccumulators; ++k) _mm512_storeu_si512(codewords_.data() + case_.dataCodewords, acc[k]);
        asm volatile("" : : "r"(codewords_.data()) : "memory");
    }

    // The eight candidates side by side, one to a 64-bit lane, on every
    // word of every row and column line: the mask, and the least bit tests
    // of the four penalty rules, each ending in a count (VPOPCNTQ): runs of
    // five or more equal modules (L - 2 a run: the windows of five and twice
    // the runs' starts); 2 x 2 blocks of one colour with the line before and
    // the dark modules (rows only); the finder-like pattern 1011101. Runs and
    // patterns across words are not followed, nor the scan's jump past a
    // pattern, so this is less than a score.
    [[gnu::target(VQ_AVX512_TARGET)]] void Score() {
        __m512i dark = _mm512_setzero_si512(), runs = dark, blocks = dark, finders = dark;
        for (int half = 0; half < 2; ++half) {
            const uint64_t *lines = lines_.data() + static_cast<size_t>(half) * side_ * lineWords_;
            for (int w = 0; w < lineWords_; ++w) {
                __m512i prevX = _mm512_setzero_si512(), prevE = prevX;
                for (int y = 0; y < side_; ++y) {
                    const __m512i mask = _mm512_loadu_si512(masks_[y % kMaskPeriod][w]);
                    const __m512i x = _mm512_xor_si512(_mm512_set1_epi64(static_cast<long long>(lines[y * lineWords_ + w])), mask);
                    const __m512i e = _mm512_ternarylogic_epi64(x, Shr(x, 1), x, 0x99);  // equal neighbours
                    const __m512i pairs = _mm512_and_si512(e, Shr(e, 1));
                    const __m512i fives = _mm512_and_si512(pairs, Shr(pairs, 2));  // L - 4 a run of L >= 5
                    const __m512i starts = _mm512_ternarylogic_epi64(fives, _mm512_maskz_slli_epi64(0xFF, fives, 1), fives, 0x30);
                    runs = _mm512_add_epi64(runs, _mm512_add_epi64(_mm512_popcnt_epi64(fives),
                                                                   _mm512_add_epi64(_mm512_popcnt_epi64(starts),
                                                                                    _mm512_popcnt_epi64(starts))));
                    if (half == 0) {
                        dark = _mm512_add_epi64(dark, _mm512_popcnt_epi64(x));
                        const __m512i same = _mm512_ternarylogic_epi64(e, prevE, _mm512_xor_si512(x, prevX), 0x40);
                        blocks = _mm512_add_epi64(blocks, _mm512_popcnt_epi64(same));
                        prevX = x;
                        prevE = e;
                    }
                    const __m512i t = _mm512_ternarylogic_epi64(x, Shr(x, 1), Shr(x, 2), 0x20);
                    const __m512i u = _mm512_ternarylogic_epi64(Shr(x, 3), Shr(x, 4),
                                                                Shr(x, 5), 0x40);
                    finders = _mm512_add_epi64(finders,
                                               _mm512_popcnt_epi64(_mm512_ternarylogic_epi64(t, u, Shr(x, 6), 0x80)));
                }
            }
        }
        _mm512_storeu_si512(scores_, _mm512_add_epi64(_mm512_add_epi64(dark, runs), _mm512_add_epi64(blocks, finders)));
        asm volatile("" : : "r"(scores_) : "memory");
    }

    // Every codeword bit put in its cell by one PDEP a 64-bit word of the
    // lines (the free cells of the word as its mask), and the lines written
    // twice, as rows and as columns.
    [[gnu::target(VQ_AVX512_TARGET)]] void Place() {
        const size_t total = static_cast<size_t>(case_.dataCodewords + case_.blocks * case_.ecPerBlock);
        const uint8_t *bits = codewords_.data();
        size_t used = 0;
        const size_t words = lines_.size() / 2;
        for (size_t w = 0; w < words && used < total; ++w) {
            uint64_t source;
            std::memcpy(&source, bits + used, sizeof source);
            const uint64_t mask = cellMasks_[w % kCellMasks];
            const uint64_t cells = _pdep_u64(source, mask);
            placed_[w] = cells;
            placed_[words + w] = cells;
            used += static_cast<size_t>(__builtin_popcountll(mask)) / 8;
        }
        asm volatile("" : : "r"(placed_.data()) : "memory");
    }

    // The picture's bytes, one pixel a module, written once.
    void Picture() {
        std::memset(picture_.data(), 0xFF, picture_.size());
        asm volatile("" : : "r"(picture_.data()) : "memory");
    }

    static constexpr int kCellMasks = 16;

    FloorCase case_{};
    int side_ = 0;
    int lineWords_ = 0;
    std::string input_;
    size_t workspaceBytes_ = 0;
    size_t pictureStride_ = 0;
    std::vector<uint8_t> codewords_, packed_, copy_, picture_;
    std::vector<uint64_t> lines_, placed_;
    uint64_t cellMasks_[kCellMasks];
    uint8_t rsOperands_[kVectorBytes * kOperandVectors];
    alignas(64) uint64_t masks_[kMaskPeriod][kMaxLineWords][kCandidates];
    alignas(64) uint64_t scores_[kCandidates];
};

}  // namespace vqqr_bench
