// A stand-in `you-get` for the resolver's tests: a shell script in a folder
// of its own that the test puts first on PATH. It records its arguments and
// environment, then runs the body that the test gives it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testkit/temp_dir.hpp"

namespace vidsnare_test {

class StandIn {
public:
    // `body` is shell text run after the recording; `folderName` may hold
    // blanks. With `onPath` false the caller's PATH is left alone.
    explicit StandIn(const std::string& body, const std::string& folderName = "bin", bool onPath = true);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // Replaces the body; the script keeps its path.
    void setBody(const std::string& body);
    // A file in the stand-in's own folder (its parent, not the one on PATH).
    std::filesystem::path file(const std::string& name) const { return root_ / name; }
    std::filesystem::path program() const { return folder_ / "you-get"; }
    // Writes `text` to file(name) as it is.
    void writeFile(const std::string& name, const std::string& text) const;

    // The arguments of the latest run, $0 first; nothing before any run.
    std::optional<std::vector<std::string>> lastArguments() const;
    // The environment of the latest run.
    std::map<std::string, std::string> lastEnvironment() const;
    // Forgets the latest run.
    void clearRecord() const;

private:
    testkit::TempDir scratch_{"vidsnare-test"};
    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::optional<std::string> savedPath_;
    bool onPath_;
};

// Sets PATH (or unsets it, for nothing) until destroyed.
class PathOverride {
public:
    explicit PathOverride(const std::optional<std::string>& value);
    ~PathOverride();

private:
    std::optional<std::string> saved_;
};

}  // namespace vidsnare_test
