// Decodes UTF-8 that arrives in pieces (library-internal).
#pragma once

#include <string>
#include <string_view>

#include "Vidsnare/Export.hpp"

namespace vidsnare::detail {

// What is marked VIDSNARE_EXPORT here is exported for the library's own
// tests and fuzzers, which link the shipped library.

// Feeding the reads of one byte stream in order gives the stream's text: a
// character split between reads comes out whole with the later read, and
// bytes that cannot be part of any character are dropped, alone.
class VIDSNARE_EXPORT Utf8Stream {
public:
    // The characters completed by `bytes`, appended to `text`.
    void decode(std::string_view bytes, std::string& text);
    // Forgets a character that the end of the stream cut off.
    void finish() { pending_.clear(); }
    bool hasPending() const noexcept { return !pending_.empty(); }

private:
    std::string pending_;  // the first bytes of a character still open (at most 3)
};

}  // namespace vidsnare::detail
