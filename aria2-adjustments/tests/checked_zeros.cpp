/*
 * Makes test input for the engine's integrity check: one function writes the zero file and its
 * Metalink document, another pulls the file's pages into memory, and the third works out the
 * digest from a block in memory, without a file.
 */
#include "checked_zeros.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include <openssl/evp.h>

#include "testkit/net.hpp"

namespace libaria2_test {

std::filesystem::path writeCheckedZeros(const std::filesystem::path& file, std::int64_t size,
                                        const std::string& sha1Hex) {
    std::filesystem::create_directories(file.parent_path());
    // Opening for output empties an existing file, so the resize extends it from nothing and each
    // byte reads as zero.
    std::ofstream(file).close();
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(size));
    const std::filesystem::path meta = file.string() + ".meta4";
    // The stream is a temporary, closed at the end of this statement, so the document is complete
    // when its path is returned.
    std::ofstream(meta) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        << "<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">\n"
                        << "  <file name=\"" << file.filename().string() << "\"><size>" << size
                        << "</size><hash type=\"sha-1\">" << sha1Hex << "</hash><url>http://127.0.0.1:"
                        << testkit::freePort() << "/" << file.filename().string() << "</url></file>\n"
                        << "</metalink>\n";
    return meta;
}

void readThrough(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    // A short last block makes read() fail with gcount() above zero, so the loop goes round once
    // more before it ends.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

std::string sha1OfZeros(std::int64_t size) {
    std::vector<unsigned char> zeros(1 << 20);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    for (std::int64_t left = size; left > 0; left -= static_cast<std::int64_t>(zeros.size())) {
        // For 1.5 MiB the passes hash 1048576 and then 524288 bytes; `left` then falls below zero
        // and ends the loop.
        EVP_DigestUpdate(ctx, zeros.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, zeros.size())));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

}  // namespace libaria2_test
