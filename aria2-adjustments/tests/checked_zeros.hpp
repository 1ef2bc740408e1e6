// A large file that the engine checks before it calls its download done:
// a sparse file of zero bytes, and a Metalink document that gives its size,
// a SHA-1 digest and one URL that refuses connections. Added with
// "check-integrity" = "true" (and "allow-overwrite" left false), the engine
// hashes all of it, 4 KiB a pass, asking for each next pass at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace libaria2_test {

// Writes `file` of `size` zeros and `file` + ".meta4" describing it with
// `sha1Hex` as its digest; returns the document's path.
std::filesystem::path writeCheckedZeros(const std::filesystem::path& file, std::int64_t size,
                                        const std::string& sha1Hex);

// Reads the whole file once, so that its pages are in memory when the
// engine checks it, as for a file just downloaded. The first read of a
// sparse file's holes may wait on the file system for milliseconds at a
// time, and far longer while other programs keep the disk busy.
void readThrough(const std::filesystem::path& file);

// The SHA-1 of `size` zero bytes, in lowercase hexadecimal.
std::string sha1OfZeros(std::int64_t size);

}  // namespace libaria2_test
