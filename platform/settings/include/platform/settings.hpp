// Settings suites opened by name, with a typed accessor.
//
// A suite is one JSON object in a file of its own, in the user's
// configuration directory (XDG base directories):
//
//     ${XDG_CONFIG_HOME:-$HOME/.config}/tovel/suites/<suite name>.json
//
// Readers see the file as it is at each read: a suite notices when its file
// was replaced or changed and reads it again. A file that is absent,
// unreadable, not a regular file or not a JSON object reads as a suite
// without values.
//
// Suites may hold a secret ("RPCServerSecret"), so writers create the files
// readable by their owner only (`writeSuite` does), and a reader warns on
// standard error when a file that holds a secret is readable by others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace platform::settings {

// The folder that holds the suite files.
std::filesystem::path suiteDirectory();

// The file of the suite with this name; empty for a name that cannot be a
// file name of its own (empty, ".", "..", or holding "/" or a NUL).
std::filesystem::path suitePath(std::string_view name);

class Suite {
public:
    explicit Suite(std::string name);
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    const std::string& name() const noexcept { return name_; }

    // The raw value under a key; null when absent.
    json::Value object(std::string_view key) const;

    // True only for a JSON true; false when absent or of another type.
    bool boolValue(std::string_view key) const;
    // A JSON integer; 0 when absent or of another type.
    std::int64_t integerValue(std::string_view key) const;
    // A JSON string; none when absent or of another type.
    std::optional<std::string> stringValue(std::string_view key) const;

private:
    struct Snapshot;
    std::shared_ptr<const Snapshot> current() const;

    std::string name_;
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Snapshot> snapshot_;
};

// Writes a suite file in one step (a new file renamed over the old one),
// created readable and writable by its owner only, in a suites folder that
// only its owner can open. For hosts, tools and tests; the widget never writes.
// Returns false, with a reason in *error when given, on failure.
bool writeSuite(std::string_view name, const json::Node& values, std::string* error = nullptr);

}  // namespace platform::settings
