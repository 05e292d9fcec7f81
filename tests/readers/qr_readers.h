// The two independent QR readers the round-trip tests trust: zbar and
// zxing-cpp. Both read an 8-bit grey, top-down picture and hand back the raw
// bytes of every QR Code symbol they find, without any character set
// conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VqImageRecord.h"

namespace readers {

// One byte per pixel, 0 black .. 255 white, rows top-down, no padding.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Converts an image VqQREncode drew (1 bit per pixel, bottom-up rows) into a
// grey picture, widening each side with white so that at least quietPixels
// light pixels lie between the symbol and the edge. The margins the request
// asked for count towards that: with a 4-pixel module and a margin of 10
// pixels on the left, 6 white columns are added there for a 16-pixel zone.
GreyPicture ToGrey(const ImageRecord &image, int marginLeft, int marginRight, int marginTop,
                   int marginBottom, int quietPixels);

// The same picture with every pixel repeated factor times across and down.
GreyPicture Magnified(const GreyPicture &picture, int factor);

struct Decoded {
    std::string bytes;
    // zbar: reported as one piece of a structured-append set whose other
    // symbols it has not seen.
    bool partial = false;
    // Structured append as the reader reports it; -1 when the symbol is not
    // part of a set. zbar does not report these.
    int sequenceIndex = -1; // from 0
    int sequenceSize = -1;
    std::string sequenceId; // zxing-cpp: the parity byte in decimal
};

// Every QR Code symbol zbar finds, in binary mode (bytes as encoded).
std::vector<Decoded> ReadWithZbar(const GreyPicture &picture);

// Every QR Code symbol zxing-cpp finds, as its raw bytes. pure: the picture
// holds one upright symbol and nothing else, so zxing-cpp takes its grid from
// the symbol's outline instead of searching for finder patterns.
std::vector<Decoded> ReadWithZxing(const GreyPicture &picture, bool pure = false);

// The bytes for a failure message: printable ASCII kept, the rest as \xNN,
// cut after maxBytes with the full length noted.
std::string Printable(const std::string &bytes, size_t maxBytes = 120);

} // namespace readers
