/*
 * Turns a drawn 1-bit image into a grey picture with a wide enough quiet zone and has two separate
 * barcode libraries read it, returning their results in one common form. ToGrey comes first,
 * Magnified may follow, and either picture can go to ReadWithZbar or ReadWithZxing. Both limit
 * their library to QR Code and return an empty list when nothing is read. They work on the
 * picture's own pixels, so it must stay alive during the call.
 */
#include "qr_readers.h"

#include <zbar.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace readers {

GreyPicture ToGrey(const ImageRecord &image, int marginLeft, int marginRight, int marginTop,
                   int marginBottom, int quietPixels)
{
    // A margin wider than the quiet zone adds nothing and is not cropped: 16 wanted and 40 present
    // give max(0, -24) = 0.
    const int padLeft = std::max(0, quietPixels - marginLeft);
    const int padRight = std::max(0, quietPixels - marginRight);
    const int padTop = std::max(0, quietPixels - marginTop);
    const int padBottom = std::max(0, quietPixels - marginBottom);
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    // Stored rows are padded to 4 bytes: 104 pixels take (104 + 31) / 32 * 4 = 16 bytes.
    const size_t rowBytes = ((image.width + 31) / 32) * 4;

    // Palette entries are blue, green, red, 0; a pixel's grey is their mean.
    uint8_t grey[2];
    // Taking the grey from the palette keeps the result right whichever index is the dark one. The
    // sum is formed as int, so 3 * 255 does not overflow.
    for (int i = 0; i < 2; ++i) {
        const uint8_t *entry = image.palette + 4 * i;
        grey[i] = static_cast<uint8_t>((entry[0] + entry[1] + entry[2]) / 3);
    }

    GreyPicture picture;
    picture.width = padLeft + width + padRight;
    picture.height = padTop + height + padBottom;
    // Starts all white, so the added border needs no further writing.
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 255);
    for (int y = 0; y < height; ++y) {
        // The first stored row is the bottom row of the picture.
        const uint8_t *row = image.bits + static_cast<size_t>(height - 1 - y) * rowBytes;
        uint8_t *out = picture.pixels.data() +
                       static_cast<size_t>(padTop + y) * picture.width + padLeft;
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the top bit of its byte: x = 10 is bit 5 of byte 1.
            const int index = (row[x / 8] >> (7 - x % 8)) & 1;
            out[x] = grey[index];
        }
    }
    return picture;
}

GreyPicture Magnified(const GreyPicture &picture, int factor)
{
    GreyPicture large;
    large.width = picture.width * factor;
    large.height = picture.height * factor;
    large.pixels.resize(static_cast<size_t>(large.width) * large.height);
    // Integer division maps neighbouring pixels to one source pixel: with factor 2, columns 6 and
    // 7 both read column 3.
    for (int y = 0; y < large.height; ++y)
        for (int x = 0; x < large.width; ++x)
            large.pixels[static_cast<size_t>(y) * large.width + x] =
                picture.pixels[static_cast<size_t>(y / factor) * picture.width + x / factor];
    return large;
}

std::vector<Decoded> ReadWithZbar(const GreyPicture &picture)
{
    // zbar.h declares its C interface inside namespace zbar for C++.
    using namespace zbar;
    std::unique_ptr<zbar_image_scanner_t, void (*)(zbar_image_scanner_t *)> scanner(
        zbar_image_scanner_create(), zbar_image_scanner_destroy);
    // Everything is switched off first, then QR Code on; the other order would switch QR Code off
    // again.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);

    std::unique_ptr<zbar_image_t, void (*)(zbar_image_t *)> image(zbar_image_create(),
                                                                  zbar_image_destroy);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), static_cast<unsigned>(picture.width),
                        static_cast<unsigned>(picture.height));
    // zbar only reads the pixels; the picture outlives the image.
    zbar_image_set_data(image.get(), picture.pixels.data(), picture.pixels.size(), nullptr);

    std::vector<Decoded> found;
    // 0 means nothing was found and a negative value an error; both give an empty list.
    if (zbar_scan_image(scanner.get(), image.get()) <= 0)
        return found;
    for (const zbar_symbol_t *symbol = zbar_image_first_symbol(image.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        // Only QR Code is enabled, so a partial symbol is a QR Code symbol
        // of a structured-append set.
        const zbar_symbol_type_t type = zbar_symbol_get_type(symbol);
        if (type != ZBAR_QRCODE && type != ZBAR_PARTIAL)
            continue;
        Decoded decoded;
        decoded.partial = type == ZBAR_PARTIAL;
        // The length is passed because the data may hold NUL bytes, which would end a plain C
        // string.
        decoded.bytes.assign(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        found.push_back(std::move(decoded));
    }
    return found;
}

std::vector<Decoded> ReadWithZxing(const GreyPicture &picture, bool pure)
{
    const ZXing::ImageView view(picture.pixels.data(), picture.width, picture.height,
                                ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setIsPure(pure);

    std::vector<Decoded> found;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        Decoded decoded;
        const ZXing::ByteArray &bytes = result.bytes();
        decoded.bytes.assign(bytes.begin(), bytes.end());
        decoded.sequenceIndex = result.sequenceIndex();
        decoded.sequenceSize = result.sequenceSize();
        decoded.sequenceId = result.sequenceId();
        found.push_back(std::move(decoded));
    }
    return found;
}

std::string Printable(const std::string &bytes, size_t maxBytes)
{
    std::string text;
    const size_t shown = std::min(bytes.size(), maxBytes);
    for (size_t i = 0; i < shown; ++i) {
        // Where char is signed, a byte such as 0x80 would be negative and print as ffffff80.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    // The count is the full length, not the number of bytes cut: 3000 bytes end in "... (3000
    // bytes)".
    if (shown < bytes.size())
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

} // namespace readers
