#include "text.hpp"

#include "platform/utf8.hpp"

namespace enginehall_detail {

std::optional<std::string> textFromBytes(std::string_view bytes) {
    if (auto zero = bytes.find('\0'); zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
    }
    if (!platform::utf8::isValid(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::string hexFromBytes(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out.push_back(digits[u >> 4]);
        out.push_back(digits[u & 0x0F]);
    }
    return out;
}

}  // namespace enginehall_detail
