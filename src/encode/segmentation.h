// The segmentation's scan, shared by SegmentAndEncode (segmentation.cpp)
// and its plain twin SegmentAndEncodeRunByRun
// (segmentation_run_by_run.cpp). Private to src/encode.
#pragma once

#include <bit>
#include <cstdint>

#include "core/workspace.h"
#include "encode/encode.h"
#include "encode/modes.h"

namespace vqqr::segmenting {

// Thresholds of the segmentation rules, by version group. The automatic
// version 0 uses the first group.
struct SegmentThresholds {
    int32_t initialAlnumMin;               // first alphanumeric run before a byte-class byte
    int32_t initialNumericBeforeByteMin;   // first numeric run before a byte-class byte
    int32_t initialNumericBeforeAlnumMin;  // first numeric run before an alphanumeric byte
    int32_t byteToNumericMin;              // numeric run that leaves byte mode
    int32_t byteToAlnumMin;                // alphanumeric run that leaves byte mode
    int32_t alnumToNumericMin;             // numeric run that leaves alphanumeric mode
};

inline constexpr SegmentThresholds kSegmentThresholds[kVersionGroups] = {
    {6, 4, 6, 6, 11, 13},
    {7, 4, 7, 8, 15, 15},
    {8, 5, 8, 9, 16, 17},
};

inline const SegmentThresholds &ThresholdsFor(int version) { return kSegmentThresholds[VersionGroup(version)]; }

// The class reported past the last byte.
inline constexpr int8_t kEndOfInput = 0;

// The input's character classes as bit maps, bit i % 64 of word i / 64 set
// where byte i is of the class, so that a run is measured by counting
// neighbouring set bits instead of testing byte after byte. One word more
// than the longest input needs stays clear, and so do the bits past the
// input's end, which ends every run there.
inline constexpr int32_t kClassMapWords = (kMaxDataLength + 63) / 64 + 1;

struct ClassMaps {
    uint64_t digits[kClassMapWords];
    uint64_t alphanumerics[kClassMapWords];
    uint64_t bytes[kClassMapWords];

    const uint64_t *Of(int8_t charClass) const {
        return charClass == kModeNumeric ? digits : charClass == kModeAlphanumeric ? alphanumerics : bytes;
    }
};

// length <= kMaxDataLength.
void FillClassMaps(const uint8_t *data, int32_t length, ClassMaps &maps);

struct Scan {
    const uint8_t *data;
    int32_t length;
    const ClassMaps &maps;

    int8_t ClassAt(int32_t i) const { return i < length ? ClassifyChar(data[i]) : kEndOfInput; }
    // The same count as ClassRunLength, from the maps.
    int32_t Run(int32_t start, int8_t charClass) const {
        if (start >= length) return 0;
        const uint64_t *map = maps.Of(charClass);
        int32_t w = start / 64;
        const int bit = start % 64;
        const int32_t first = std::countr_one(map[w] >> bit);
        if (first < 64 - bit) return first;
        int32_t run = first;
        while (map[++w] == ~uint64_t{0}) run += 64;
        return run + std::countr_one(map[w]);
    }
};

// The mode of the first segment, from the first run and the class after it.
int8_t InitialMode(const Scan &scan, const SegmentThresholds &t);
// The mode-change tests at scan position p in the current mode.
int8_t NextMode(const Scan &scan, const SegmentThresholds &t, int8_t mode, int32_t p);
// The encoder of the mode; 0 for another mode.
ResultCode EncodeSegment(const QREncodeParams &params, SymbolWorkspace &ws, int8_t mode, int32_t start, int32_t count);

// A mode can change only at the first byte of a run: later bytes of the same
// run see a shorter remainder followed by the same byte, so their tests give
// no change whenever the first byte's gave none. The scan therefore tests once
// per run and steps over whole runs, which keeps it linear in the input length.
// In byte mode it first moves from run start p to skip(scan, version, p): p
// itself, or a later run start such that no run before it can end byte mode
// (the end of the input when none can).
template <typename Skip>
ResultCode SegmentRuns(const QREncodeParams &params, SymbolWorkspace &ws, Skip skip) {
    if (params.dataLength > kMaxDataLength) return kResultDataTooLong;
    ClassMaps maps;
    FillClassMaps(params.data, params.dataLength, maps);
    const Scan scan{params.data, params.dataLength, maps};
    const SegmentThresholds &t = ThresholdsFor(params.version);
    int8_t mode = InitialMode(scan, t);
    int32_t segmentStart = 0;
    int32_t p = scan.Run(0, mode);
    while (p < scan.length) {
        if (mode == kModeByte) {
            p = skip(scan, params.version, p);
            if (p == scan.length) break;
        }
        const int8_t next = NextMode(scan, t, mode, p);
        if (next != mode) {
            const ResultCode r = EncodeSegment(params, ws, mode, segmentStart, p - segmentStart);
            if (r != kResultOk) return r;
            segmentStart = p;
            mode = next;
        }
        p += scan.Run(p, scan.ClassAt(p));
        if (p > scan.length) {
            TraceMessage("there is a error in DataCompaction");
            return kResultFailed;
        }
    }
    return EncodeSegment(params, ws, mode, segmentStart, scan.length - segmentStart);
}

}  // namespace vqqr::segmenting
