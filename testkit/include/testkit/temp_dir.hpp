// A temporary folder that is removed with everything in it on destruction.
#pragma once

#include <filesystem>
#include <string>

namespace testkit {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tovel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes a file below the folder (parents created) and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& contents) const;
    // Writes a file of `size` bytes of a repeating pattern.
    std::filesystem::path writeSized(const std::string& name, std::size_t size) const;

private:
    std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace testkit
