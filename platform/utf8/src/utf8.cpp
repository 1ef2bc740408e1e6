#include "platform/utf8.hpp"

#include <simdjson.h>
#include <utf8proc.h>

namespace platform::utf8 {
namespace {

// The range the second byte of a sequence may take after its lead byte
// (Unicode, table 3-7); later bytes are always 80..BF.
struct Lead {
    std::size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

Lead leadOf(unsigned char b) noexcept {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};  // 80..C1, F5..FF never start a character
}

// Bytes of a well-formed prefix of the sequence starting at bytes[0]
// (lead byte included), up to the sequence's length.
std::size_t wellFormedPrefix(std::string_view bytes, const Lead& lead) noexcept {
    std::size_t n = 1;
    for (; n < lead.length && n < bytes.size(); ++n) {
        const auto c = static_cast<unsigned char>(bytes[n]);
        const unsigned char low = n == 1 ? lead.secondLow : 0x80;
        const unsigned char high = n == 1 ? lead.secondHigh : 0xBF;
        if (c < low || c > high) break;
    }
    return n;
}

}  // namespace

Char read(std::string_view bytes) noexcept {
    if (bytes.empty()) return {};
    const auto b = static_cast<unsigned char>(bytes[0]);
    const Lead lead = leadOf(b);
    if (lead.length == 1) return {b, 1, true};
    if (lead.length == 0) return {0, 1, false};
    const std::size_t n = wellFormedPrefix(bytes, lead);
    if (n < lead.length) return {0, n, false};
    char32_t cp = b & (lead.length == 2 ? 0x1F : lead.length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
    return {cp, n, true};
}

bool isValid(std::string_view bytes) noexcept {
    // The same rule as read(), checked many bytes at a time: replies of
    // hundreds of kilobytes go through here.
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::size_t incompleteTail(std::string_view bytes) noexcept {
    // A cut-off character starts at most three bytes from the end.
    const std::size_t from = bytes.size() > 3 ? bytes.size() - 3 : 0;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const Lead lead = leadOf(static_cast<unsigned char>(bytes[i]));
        if (lead.length < 2) continue;
        const std::string_view rest = bytes.substr(i);
        if (rest.size() < lead.length && wellFormedPrefix(rest, lead) == rest.size()) return rest.size();
    }
    return 0;
}

int columns(char32_t codePoint) noexcept {
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(codePoint));
    return w < 0 ? 0 : w;
}

}  // namespace platform::utf8
