// A library's resources, found by bundle identifier (library-internal).
//
// A bundle is a folder "<name>.bundle" next to the library file (or the
// program that holds this code), with an "Info.json" naming its identifier
// ({"CFBundleIdentifier": "..."}) and an optional string table
// "Resources/Localizable.json" ({"key": "text", ...}).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Vidsnare/Export.hpp"

namespace vidsnare::detail {

// What is marked VIDSNARE_EXPORT here is exported for the library's own
// tests and fuzzers, which link the shipped library.

class VIDSNARE_EXPORT ResourceBundle {
public:
    // The bundle with this identifier among those next to the module that
    // holds this code; loaded once per process.
    static std::shared_ptr<const ResourceBundle> withIdentifier(std::string_view identifier);
    // The bundle with this identifier in `folder`, loaded anew.
    static std::shared_ptr<const ResourceBundle> withIdentifier(std::string_view identifier,
                                                                const std::filesystem::path& folder);

    const std::string& identifier() const noexcept { return identifier_; }
    // The table's text for `key`; `value` when it has none, or the key itself
    // when `value` is empty too.
    std::string localizedString(std::string_view key, std::string_view value) const;

private:
    std::string identifier_;
    std::map<std::string, std::string, std::less<>> table_;
};

}  // namespace vidsnare::detail
