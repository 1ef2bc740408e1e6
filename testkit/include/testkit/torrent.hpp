// Small .torrent files for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace testkit {

// The bencoded metainfo of a single-file torrent for `file`, with SHA-1
// piece hashes of `pieceLength` bytes. An empty `announce` leaves it out.
std::string makeTorrent(const std::filesystem::path& file, const std::string& announce = "",
                        std::int64_t pieceLength = 16384);

}  // namespace testkit
