// Shaping what `you-get` prints (library-internal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Vidsnare/Export.hpp"

namespace vidsnare::detail {

// What is marked VIDSNARE_EXPORT here is exported for the library's own
// tests and fuzzers, which link the shipped library.

// The video site whose `--json` output carries a line of its own after the
// document; cleanOutput cuts it off.
inline constexpr std::string_view kCleanOutputMarker = "youku.com";

// Drops the last two pieces of output that holds kCleanOutputMarker;
// other output comes back unchanged.
VIDSNARE_EXPORT std::string cleanOutput(std::string_view output);
// The last line that a newline ends; nothing when there is no newline.
VIDSNARE_EXPORT std::optional<std::string> lastCompleteLine(std::string_view output);
// `text` in single quotes for /bin/sh, so that it is one word taken
// literally; nothing for text holding a NUL byte, which no argument can hold.
VIDSNARE_EXPORT std::optional<std::string> shellQuoted(std::string_view text);

}  // namespace vidsnare::detail
