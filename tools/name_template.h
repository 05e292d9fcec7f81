// The names of a batch's files: the template of -o with each line's number and
// text put in. %n is the line number (1 for the first line), %0Wn the same with
// zeros in front to W digits (%05n: 00042), %s the line made safe for a file
// name (each byte other than A-Z, a-z, 0-9, '.', '_' and '-' becomes '_', as
// does a leading '.', and at most kMostLineBytes of it are kept), and %% a '%'.
// Any other '%' is refused, as is a template that holds neither %n nor %s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vqtool {

class NameTemplate {
public:
    static constexpr std::size_t kMostLineBytes = 64;

    // Reads text; false with error set to what is wrong with it.
    bool Parse(const std::string &text, std::string &error);

    // The name of the file of line (counted from 1) whose bytes are record:
    // "tag-%05n.png" gives line 42 the name "tag-00042.png".
    std::string Name(uint64_t line, std::span<const uint8_t> record) const;

    // Whether names differ by the line number alone, which makes them
    // different for different lines; without %n only the text tells them
    // apart, and two lines may get the same name.
    bool NumbersLines() const { return numbers_; }

private:
    enum class Kind { kText, kNumber, kLine };
    struct Piece {
        Kind kind;
        std::string text;   // kText
        std::size_t width;  // kNumber: the least number of digits
    };
    std::vector<Piece> pieces_;
    bool numbers_ = false;
};

}  // namespace vqtool
