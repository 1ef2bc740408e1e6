/*
 * Builds the metainfo by joining bencoded strings: the file is read whole, hashed piece by piece,
 * and the info dictionary is placed after the optional announce entry. An unreadable file is
 * treated like an empty one, with length 0 and no hashes.
 */
#include "testkit/torrent.hpp"

#include <openssl/sha.h>

#include <stdexcept>

#include "testkit/temp_dir.hpp"

namespace testkit {
namespace {

// The prefix counts bytes, not characters: "name" becomes 4:name.
std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }
std::string bint(std::int64_t v) { return "i" + std::to_string(v) + "e"; }

}  // namespace

std::string makeTorrent(const std::filesystem::path& file, const std::string& announce, std::int64_t pieceLength) {
    if (pieceLength <= 0) throw std::invalid_argument("piece length must be positive");
    const std::string data = readFile(file);
    std::string pieces;
    for (std::size_t off = 0; off < data.size(); off += static_cast<std::size_t>(pieceLength)) {
        unsigned char md[SHA_DIGEST_LENGTH];
        // The last piece may be short: 40000 bytes in pieces of 16384 give 16384, 16384 and 7232,
        // so three hashes.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(pieceLength), data.size() - off);
        SHA1(reinterpret_cast<const unsigned char*>(data.data() + off), n, md);
        pieces.append(reinterpret_cast<const char*>(md), sizeof md);
    }
    // Keys of a bencoded dictionary are in sorted order.
    std::string info = "d" + bstr("length") + bint(static_cast<std::int64_t>(data.size())) + bstr("name") +
                       bstr(file.filename().string()) + bstr("piece length") + bint(pieceLength) + bstr("pieces") +
                       bstr(pieces) + "e";
    std::string out = "d";
    // "announce" sorts before "info", so it has to be added first.
    if (!announce.empty()) out += bstr("announce") + bstr(announce);
    out += bstr("info") + info + "e";
    return out;
}

}  // namespace testkit
