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

// The SHA-1 of `size` zero bytes, in lowercase hexadecimal.
std::string sha1OfZeros(std::int64_t size);

}  // namespace libaria2_test
