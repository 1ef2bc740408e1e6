/*
 * Turns raw bytes into host text in two ways. Text conversion first cuts at a zero byte and then
 * validates what is left, so bad bytes behind that zero do no harm. Hex conversion takes any
 * bytes, zeros included, and cannot refuse its input.
 */
#include "text.hpp"

#include <cstdint>

namespace enginehall_detail {

namespace {

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The smallest code point that needs this length: C0 AF decodes to 0x2F, below 0x80, and
        // is refused as overlong.
        std::uint32_t min;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // Keeps s[i + k] in range when a sequence is cut short.
        if (n - i < len) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

std::optional<std::string> textFromBytes(std::string_view bytes) {
    if (auto zero = bytes.find('\0'); zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
    }
    if (!validUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::string hexFromBytes(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) {
        // Where char is signed, a byte above 0x7F would otherwise give a negative index.
        const auto u = static_cast<unsigned char>(b);
        out.push_back(digits[u >> 4]);
        out.push_back(digits[u & 0x0F]);
    }
    return out;
}

}  // namespace enginehall_detail
