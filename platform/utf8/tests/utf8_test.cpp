#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace utf8 = platform::utf8;

namespace {

// The pieces a text splits into, as (length, valid) pairs.
std::vector<std::pair<std::size_t, bool>> pieces(std::string_view text) {
    std::vector<std::pair<std::size_t, bool>> out;
    while (!text.empty()) {
        const auto c = utf8::read(text);
        out.emplace_back(c.length, c.valid);
        text.remove_prefix(c.length);
    }
    return out;
}

}  // namespace

TEST(Utf8Test, ReadsEachFormToItsCodePoint) {
    struct Case { std::string text; char32_t cp; std::size_t length; };
    for (const auto& c : std::vector<Case>{{"A", U'A', 1},
                                           {"\xC3\xA9", U'\u00E9', 2},
                                           {"\xE2\x82\xAC", U'\u20AC', 3},
                                           {"\xEF\xBF\xBD", U'\uFFFD', 3},
                                           {"\xF0\x9F\x9A\x80", U'\U0001F680', 4},
                                           {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4}}) {
        const auto r = utf8::read(c.text + "tail");
        EXPECT_TRUE(r.valid) << c.text;
        EXPECT_EQ(r.codePoint, c.cp) << c.text;
        EXPECT_EQ(r.length, c.length) << c.text;
    }
}

TEST(Utf8Test, IllFormedBytesSplitIntoMaximalSubparts) {
    // Unicode's own examples of the recommended practice, and the forms
    // UTF-8 forbids: overlong, surrogate, above U+10FFFF, cut short.
    struct Case { std::string text; std::vector<std::pair<std::size_t, bool>> expected; };
    for (const auto& c : std::vector<Case>{
             {"\xC0\xAF", {{1, false}, {1, false}}},                 // overlong lead
             {"\xE0\x80\xAF", {{1, false}, {1, false}, {1, false}}},  // overlong three-byte
             {"\xED\xA0\x80", {{1, false}, {1, false}, {1, false}}},  // surrogate
             {"\xF4\x90\x80\x80", {{1, false}, {1, false}, {1, false}, {1, false}}},
             {"\xE2\x82" "A", {{2, false}, {1, true}}},               // cut short by a letter
             {"\xF0\x9F\x9A", {{3, false}}},                          // cut short by the end
             {"caf\xE9-x", {{1, true}, {1, true}, {1, true}, {1, false}, {1, true}, {1, true}}},
             {"\x80\xBF", {{1, false}, {1, false}}},
         }) {
        EXPECT_EQ(pieces(c.text), c.expected) << testing::PrintToString(c.text);
    }
    EXPECT_EQ(utf8::read("").length, 0u);
}

TEST(Utf8Test, ValidityOfWholeTexts) {
    EXPECT_TRUE(utf8::isValid(""));
    EXPECT_TRUE(utf8::isValid("plain \xE2\x86\x93 \xF0\x9F\x9A\x80"));
    EXPECT_FALSE(utf8::isValid("caf\xE9"));
    EXPECT_FALSE(utf8::isValid("\xED\xBF\xBF"));
    EXPECT_FALSE(utf8::isValid("ok\xF0\x9F"));
}

TEST(Utf8Test, WholeTextValidityAgreesWithTheReaderAtEveryOffset) {
    // Long texts are checked many bytes at a time: one bad or good form at
    // each place of a text that spans several such blocks must be judged as
    // the character reader judges it.
    const std::vector<std::string> forms{"\xC3\xA9", "\xF0\x9F\x9A\x80", "\xC0\xAF", "\xE0\x80\xAF",
                                         "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82",   "\xE9",
                                         "\x80",         "\xFF",             "\xF4\x8F\xBF\xBF"};
    for (const auto& form : forms) {
        for (std::size_t at = 0; at <= 200; ++at) {
            const std::string text = std::string(at, 'a') + form + std::string(200 - at, '/');
            bool byReader = true;
            for (const auto& piece : pieces(text)) byReader = byReader && piece.second;
            ASSERT_EQ(utf8::isValid(text), byReader) << testing::PrintToString(form) << " at " << at;
            ASSERT_EQ(utf8::isValid(std::string(at, 'a') + form), byReader) << "at the end, " << at;
        }
    }
}

TEST(Utf8Test, IncompleteTailIsOnlyAStartedCharacter) {
    EXPECT_EQ(utf8::incompleteTail(""), 0u);
    EXPECT_EQ(utf8::incompleteTail("abc"), 0u);
    EXPECT_EQ(utf8::incompleteTail("ab\xE2\x82"), 2u);
    EXPECT_EQ(utf8::incompleteTail("\xF0\x9F\x9A"), 3u);
    EXPECT_EQ(utf8::incompleteTail("\xF0\x9F\x9A\x80"), 0u);  // complete
    EXPECT_EQ(utf8::incompleteTail("a\xE0\x80"), 0u);         // can never complete
    EXPECT_EQ(utf8::incompleteTail("a\xC3"), 1u);
}

TEST(Utf8Test, ColumnsComeFromUnicodeData) {
    EXPECT_EQ(utf8::columns(U'a'), 1);
    EXPECT_EQ(utf8::columns(U'\u4E2D'), 2);       // CJK
    EXPECT_EQ(utf8::columns(U'\U0001F680'), 2);   // rocket emoji
    EXPECT_EQ(utf8::columns(U'\u26A1'), 2);       // high voltage (emoji presentation)
    EXPECT_EQ(utf8::columns(U'\u0301'), 0);       // combining acute accent
    EXPECT_EQ(utf8::columns(U'\u200B'), 0);       // zero-width space
}
