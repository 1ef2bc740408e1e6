// Building and printing results from the `--json` document (library-internal).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Vidsnare/Export.hpp"
#include "Vidsnare/VSResult.hpp"
#include "platform/json.hpp"

namespace vidsnare::detail {

// What is marked VIDSNARE_EXPORT here is exported for the library's own
// tests and fuzzers, which link the shipped library.

// The bundle that holds the library's resources.
inline constexpr std::string_view kBundleIdentifier = "com.brantoly.Vidsnare";

// The result for a parsed document; absent members read as empty.
VIDSNARE_EXPORT VSResult parseResult(const platform::json::Value& json);
// One member of "streams"; nothing when its "src" is not a non-empty array.
VIDSNARE_EXPORT std::optional<VSStream> parseStream(const std::string& key, const platform::json::Value& json);
// Appends the three lines of `stream` (name, size, first source) to `description`.
VIDSNARE_EXPORT void appendStreamDescription(const VSStream& stream, std::string& description);
// A byte count as "N B", "N.NN KB" or "N.NN MB" (1024-based), or the
// localised "unknown" for 0 and below.
VIDSNARE_EXPORT std::string formatSize(std::int64_t bytes);
// The library's localised text for `key`; the key itself when there is none.
VIDSNARE_EXPORT std::string localizedText(std::string_view key);

}  // namespace vidsnare::detail
