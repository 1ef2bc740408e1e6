/*
 * Converts numbers and bytes to text and back with std::to_chars, std::from_chars and a digit
 * table, none of which consult the locale. The functions share no state.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace platform::text {

std::string fixed(double value, int decimals) {
    // The longest double in fixed notation has 309 digits before the point.
    char buffer[400];
    // At most a sign, 309 digits, a point and 20 decimals, 331 characters, so the buffer suffices.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 std::clamp(decimals, 0, 20));
    return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

std::optional<std::int64_t> decimalInteger(std::string_view text, Sign sign) noexcept {
    bool negative = false;
    if (sign == Sign::allowed && !text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would take a sign of its own; only digits may follow here.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The negative range reaches one further, to 2^63 = max + 1. That magnitude has no positive
    // int64 form to negate, so it is mapped to min directly.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > max) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max + 1) return std::nullopt;
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) {
        // char may be signed: 0xAB would shift to a negative index. As unsigned it gives 10 and
        // 11, "ab".
        const auto u = static_cast<unsigned char>(b);
        out.push_back(digits[u >> 4]);
        out.push_back(digits[u & 0x0F]);
    }
    return out;
}

}  // namespace platform::text
