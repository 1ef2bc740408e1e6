/*
 * Writes a shell script into a temporary folder and reads back what its latest run recorded.
 * Arguments and environment go to two files as NUL-terminated items, because either may contain
 * newlines. A run overwrites both files, so tests clear them first when they need to know whether
 * a run took place. PATH is saved as an optional value, which lets the destructors tell an unset
 * PATH from an empty one.
 */
#include "stand_in.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vidsnare_test {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> currentPath() {
    const char* p = std::getenv("PATH");
    return p ? std::optional<std::string>(p) : std::nullopt;
}

void setPath(const std::optional<std::string>& value) {
    if (value)
        ::setenv("PATH", value->c_str(), 1);
    else
        ::unsetenv("PATH");
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes only items that end in a NUL. "a\0\0" gives "a" and an empty string, so empty arguments
// survive, and an unterminated tail is dropped.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
        items.push_back(text.substr(start, nul - start));
    return items;
}

}  // namespace

PathOverride::PathOverride(const std::optional<std::string>& value) : saved_(currentPath()) { setPath(value); }
PathOverride::~PathOverride() { setPath(saved_); }

StandIn::StandIn(const std::string& body, const std::string& folderName, bool onPath)
    : root_(scratch_.path()), folder_(root_ / folderName), onPath_(onPath) {
    fs::create_directories(folder_);
    setBody(body);
    if (onPath_) {
        savedPath_ = currentPath();
        // With PATH unset no colon is added, since an empty entry would mean the current folder.
        setPath(folder_.string() + (savedPath_ ? ":" + *savedPath_ : std::string()));
    }
}

StandIn::~StandIn() {
    if (onPath_) setPath(savedPath_);
}

void StandIn::setBody(const std::string& body) {
    // The test folders hold no single quote, so plain quoting is enough here.
    const std::string args = "'" + file("args").string() + "'";
    const std::string env = "'" + file("env").string() + "'";
    writeFile("bin.tmp",
              "#!/bin/sh\n"
              "printf '%s\\0' \"$0\" \"$@\" > " + args + "\n"
              "/usr/bin/env -0 > " + env + "\n" + body + "\n");
    ::chmod(file("bin.tmp").c_str(), 0755);
    fs::rename(file("bin.tmp"), program());  // never a half-written script
}

void StandIn::writeFile(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << text;
}

std::optional<std::vector<std::string>> StandIn::lastArguments() const {
    if (!fs::exists(file("args"))) return std::nullopt;
    return splitNul(readFile(file("args")));
}

std::map<std::string, std::string> StandIn::lastEnvironment() const {
    std::map<std::string, std::string> env;
    // A missing record reads as empty text and gives an empty map.
    for (const auto& entry : splitNul(readFile(file("env")))) {
        const auto eq = entry.find('=');
        // Splits at the first '=', so a value may contain more of them; an entry without one gets
        // an empty value.
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    return env;
}

void StandIn::clearRecord() const {
    // With an error code, removing a file that isn't there does not throw.
    std::error_code ec;
    fs::remove(file("args"), ec);
    fs::remove(file("env"), ec);
}

}  // namespace vidsnare_test
