// Numbers and bytes as text, the same in every locale: the decimal point is
// always ".", there is no digit grouping, and nothing reads the C library's
// locale.
//
//     platform::text::fixed(1.5, 2)                        // "1.50"
//     platform::text::decimalInteger("-42")                // -42
//     platform::text::decimalInteger("+1", Sign::refused)  // none
//     platform::text::hex("\x01\xAB")                      // "01ab"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// printf's "%.<decimals>f": `value` rounded to that many decimals (0 to 20).
std::string fixed(double value, int decimals);

enum class Sign { allowed, refused };

// The integer that `text` spells in decimal: one "+" or "-" when signs are
// allowed, then one or more digits (leading zeros allowed) and nothing else,
// within the range of a signed 64-bit integer. None for anything else.
std::optional<std::int64_t> decimalInteger(std::string_view text, Sign sign = Sign::allowed) noexcept;

// Lowercase hexadecimal, two digits per byte.
std::string hex(std::string_view bytes);

}  // namespace platform::text
