/*
 * Checks the text conversions against tables of inputs and exact results, concentrating on the
 * edges: rounding ties, the limits of int64, misplaced signs and bytes above 0x7F. Each table row
 * stands alone, and a failed check prints its input.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

namespace text = platform::text;
using text::Sign;

TEST(FixedTest, RoundsLikePrintfWhateverTheLocale) {
    // A locale with a decimal comma, when the machine has one, must not leak in.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // 0.125 is exact in binary, so it is a true tie and goes to the even digit, 0.12. The sign of
    // -0.004 survives although its digits round to zero.
    struct Case { double value; int decimals; std::string text; };
    for (const auto& c : std::vector<Case>{{1.5, 2, "1.50"},
                                           {1024.0, 2, "1024.00"},
                                           {0.125, 2, "0.12"},  // ties to even, as printf
                                           {2.0 / 3.0, 2, "0.67"},
                                           {-0.004, 2, "-0.00"},
                                           {1234567.891, 1, "1234567.9"},
                                           {7.6, 0, "8"},
                                           {1e22, 2, "10000000000000000000000.00"}}) {  // the last: no exponent form
        EXPECT_EQ(text::fixed(c.value, c.decimals), c.text) << c.value;
    }
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    if (comma) std::setlocale(LC_ALL, "C");
}

TEST(DecimalIntegerTest, TakesDigitsWithinInt64AndNothingElse) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case { std::string text; Sign sign; std::optional<std::int64_t> value; };
    // The limits come in pairs, the last value that fits and the first that does not.
    // 9223372036854775808 still fits an unsigned 64-bit number and falls to the range check, while
    // the 23-digit one already overflows in from_chars. "+-1" and "--1" make sure that no second
    // sign slips through.
    for (const auto& c : std::vector<Case>{{"0", Sign::allowed, 0},
                                           {"007", Sign::allowed, 7},
                                           {"+12", Sign::allowed, 12},
                                           {"-12", Sign::allowed, -12},
                                           {"9223372036854775807", Sign::allowed, max},
                                           {"-9223372036854775808", Sign::allowed, min},
                                           {"9223372036854775808", Sign::allowed, std::nullopt},
                                           {"-9223372036854775809", Sign::allowed, std::nullopt},
                                           {"99999999999999999999999", Sign::allowed, std::nullopt},
                                           {"", Sign::allowed, std::nullopt},
                                           {"-", Sign::allowed, std::nullopt},
                                           {"+-1", Sign::allowed, std::nullopt},
                                           {"--1", Sign::allowed, std::nullopt},
                                           {" 1", Sign::allowed, std::nullopt},
                                           {"1 ", Sign::allowed, std::nullopt},
                                           {"1.0", Sign::allowed, std::nullopt},
                                           {"0x10", Sign::allowed, std::nullopt},
                                           {"12", Sign::refused, 12},
                                           {"+12", Sign::refused, std::nullopt},
                                           {"-12", Sign::refused, std::nullopt}}) {
        EXPECT_EQ(text::decimalInteger(c.text, c.sign), c.value) << '"' << c.text << '"';
    }
}

TEST(HexTest, TwoLowercaseDigitsPerByte) {
    EXPECT_EQ(text::hex(""), "");
    // The length 6 is given because the first byte is a NUL, which would otherwise end the string.
    // 0x80 and above are negative where char is signed.
    EXPECT_EQ(text::hex(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
}
