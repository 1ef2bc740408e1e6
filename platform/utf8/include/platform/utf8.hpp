// Reading UTF-8 one character at a time, and a character's width in a
// terminal. This is the one UTF-8 reader of the system: each user keeps its
// own rule for bytes that are not UTF-8 (show "?", refuse the text, drop
// them), and reads them the same way.
//
//     for (std::string_view rest = text; !rest.empty();) {
//         const platform::utf8::Char c = platform::utf8::read(rest);
//         if (c.valid) use(c.codePoint); else replace(rest.substr(0, c.length));
//         rest.remove_prefix(c.length);
//     }
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::utf8 {

// One character read from the front of a text.
struct Char {
    char32_t codePoint = 0;   // meaningful only when valid
    std::size_t length = 0;   // bytes taken; at least 1 for a text that is not empty
    bool valid = false;
};

// Reads the character at the front of `bytes`. A valid character is
// well-formed UTF-8: the shortest form, no surrogate, nothing above
// U+10FFFF. Otherwise `valid` is false and `length` covers the maximal
// ill-formed subpart (Unicode's recommended practice: the longest prefix
// that starts a well-formed sequence, or one byte), so that putting one
// replacement in place of each such piece treats every decoder alike.
// An empty text gives length 0.
Char read(std::string_view bytes) noexcept;

// Whether the whole text is well-formed UTF-8.
bool isValid(std::string_view bytes) noexcept;

// How many bytes at the end of `bytes` begin a character that the text cuts
// off (0 to 3): what a reader of a stream keeps for the next piece.
std::size_t incompleteTail(std::string_view bytes) noexcept;

// Columns the character takes in a terminal, from Unicode's own data: 2 for
// wide and full-width characters (emoji presentation included), 0 for
// combining marks and other zero-width characters, 1 otherwise.
int columns(char32_t codePoint) noexcept;

}  // namespace platform::utf8
