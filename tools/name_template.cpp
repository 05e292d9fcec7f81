/*
 * Turns a file name template into a list of pieces once, then builds a name from that list for
 * each line. Parse must succeed before Name is used: it clears the earlier pieces, and a refused
 * template leaves behind those read before the error.
 */
#include "name_template.h"

#include <algorithm>

namespace vqtool {
namespace {

// The widest %0Wn: more digits than any line number has.
constexpr std::size_t kMostWidth = 20;

// Spelled out as ASCII ranges, so the locale has no say; each byte of a multi-byte UTF-8 character
// fails the test.
bool Safe(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

}  // namespace

bool NameTemplate::Parse(const std::string &text, std::string &error) {
    pieces_.clear();
    numbers_ = false;
    bool line = false;
    std::string literal;
    // Runs before each % piece and once at the end, so text and %% side by side share one piece
    // and empty text adds none.
    const auto flush = [&] {
        if (!literal.empty()) pieces_.push_back({Kind::kText, literal, 0});
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            literal += text[i];
            continue;
        }
        const std::size_t start = i++;
        if (i < text.size() && text[i] == '%') {
            literal += '%';
            continue;
        }
        std::size_t width = 0;
        const bool zeros = i < text.size() && text[i] == '0';
        if (zeros) ++i;
        // Every digit is read, so that a refusal quotes the whole spec; the
        // width stops growing past the widest.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (width <= kMostWidth) width = width * 10 + static_cast<std::size_t>(text[i] - '0');
        // Includes the character that ended the digits, so "%5d" is quoted whole; substr stops at
        // the end of the text.
        const std::string given = text.substr(start, i - start + 1);
        if (i >= text.size()) {
            error = "the template ends in '" + text.substr(start) + "': write %% for a percent sign";
            return false;
        }
        if (text[i] == 's' && i == start + 1) {
            flush();
            pieces_.push_back({Kind::kLine, {}, 0});
            line = true;
        } else if (text[i] == 'n' && (i == start + 1 || (zeros && width >= 1 && width <= kMostWidth))) {
            flush();
            pieces_.push_back({Kind::kNumber, {}, width});
            numbers_ = true;
        } else {
            error = "'" + given + "' in the template: use %n, %05n (zeros to 5 digits), %s or %%";
            return false;
        }
    }
    flush();
    if (!numbers_ && !line) {
        error = "the template names every line the same file: put %n (the line number) or %s (the line) in it";
        return false;
    }
    return true;
}

std::string NameTemplate::Name(uint64_t line, std::span<const uint8_t> record) const {
    std::string name;
    for (const Piece &piece : pieces_) {
        switch (piece.kind) {
            case Kind::kText: name += piece.text; break;
            case Kind::kNumber: {
                const std::string digits = std::to_string(line);
                if (digits.size() < piece.width) name.append(piece.width - digits.size(), '0');
                name += digits;
                break;
            }
            case Kind::kLine: {
                const std::size_t kept = std::min(record.size(), kMostLineBytes);
                for (std::size_t i = 0; i < kept; ++i) {
                    // Concerns the record's first byte, not the name's: "tag-%s" with ".a" gives
                    // "tag-_a". An empty record adds nothing.
                    const bool leadingDot = i == 0 && record[i] == '.';
                    name += Safe(record[i]) && !leadingDot ? static_cast<char>(record[i]) : '_';
                }
                break;
            }
        }
    }
    return name;
}

}  // namespace vqtool
