/*
 * Tests the helpers that shape command output and the decoder for UTF-8 arriving in pieces. The
 * output helpers keep no state and are checked by input and result alone. The decoder holds bytes
 * between calls, so its tests feed one stream in several reads and expect the same text wherever
 * the cuts fall.
 */
#include <gtest/gtest.h>

#include <string>

#include "output.hpp"
#include "utf8_stream.hpp"

using namespace vidsnare::detail;

// An empty line and no line are different results: "\n" gives an empty string, text without a
// newline gives nothing. In "first\nsecond\n" the newlines stand at 5 and 12, so characters 6 to
// 11 are returned.
TEST(FetchUrlLine, Table) {
    const struct {
        std::string output;
        std::optional<std::string> line;
    } cases[] = {
        {"first\nsecond\n", "second"},
        {"first\nrest without newline", "first"},
        {"no newline at all", std::nullopt},
        {"", std::nullopt},
        {"\n", ""},
        {"line\n\n", ""},
        {"a\nb\r\n", "b\r"},  // a carriage return stays
        {"one\ntwo\nthree\n", "three"},
    };
    for (const auto& c : cases) EXPECT_EQ(lastCompleteLine(c.output), c.line) << c.output;
}

// The marker only switches the cut on; where it stands does not matter. In the third case the
// newlines are at 1, 3 and 13, so the first four characters stay and the marker goes with the
// rest.
TEST(CleanOutput, Table) {
    const std::string m(kCleanOutputMarker);
    const struct {
        std::string output;
        std::string cleaned;
    } cases[] = {
        {"no marker\n", "no marker\n"},
        {"", ""},
        {"a\nb\n" + m + "\nd", "a\nb\n"},
        {"{\"site\":\"" + m + "\"}\ntrailer\n", "{\"site\":\"" + m + "\"}\n"},  // three pieces: the first stays
        {"doc " + m + "\nx\ny", "doc " + m + "\n"},
        {m + "\n", ""},  // two pieces
        {m, ""},         // one piece
        {"1\n2\n" + m + "\n", "1\n2\n"},
        {"YOUKU.COM\nx\n", "YOUKU.COM\nx\n"},  // the search is case-sensitive
    };
    for (const auto& c : cases) EXPECT_EQ(cleanOutput(c.output), c.cleaned) << c.output;
}

TEST(ShellQuoted, WrapsInSingleQuotesAndRefusesNul) {
    EXPECT_EQ(shellQuoted("plain"), "'plain'");
    EXPECT_EQ(shellQuoted(""), "''");
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    // The length is given because a plain literal would end at the NUL.
    EXPECT_EQ(shellQuoted(std::string("a\0b", 3)), std::nullopt);
}

namespace {

// `cuts` are ascending offsets into `bytes`; two equal ones make an empty read, which must not
// lose a character still open.
std::string decodeInPieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    Utf8Stream stream;
    std::string text;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        stream.decode(std::string_view(bytes).substr(at, cut - at), text);
        at = cut;
    }
    stream.decode(std::string_view(bytes).substr(at), text);
    stream.finish();
    return text;
}

}  // namespace

TEST(Utf8Stream, CharactersSplitAtAnyPointComeOutWhole) {
    const std::string text = "a\u00e9\u25CF\U0001F3ACz\u20AC";  // 1-, 2-, 3- and 4-byte characters
    for (std::size_t i = 0; i <= text.size(); ++i) {
        for (std::size_t j = i; j <= text.size(); ++j) EXPECT_EQ(decodeInPieces(text, {i, j}), text) << i << "," << j;
    }
    // One byte per read.
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < text.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(decodeInPieces(text, everyByte), text);
}

// After a bad lead, decoding resumes at the very next byte: in E2 97 41 the E2 goes, then 97 as a
// stray continuation, and the "A" stays. The literal with \xff is split so that the "cd" after it
// is not read as part of the hex escape.
TEST(Utf8Stream, InvalidBytesAreDroppedAlone) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ab\xff" "cd", "abcd"},
        {"\x80" "x\xbf", "x"},                     // stray continuation bytes
        {"\xc0\xaf" "ok", "ok"},                   // overlong '/'
        {"\xe0\x80\xaf" "ok", "ok"},               // overlong, three bytes
        {"\xed\xa0\x80" "ok", "ok"},               // a surrogate
        {"\xf4\x90\x80\x80" "ok", "ok"},           // above U+10FFFF
        {"\xe2\x97" "A\xe2\x97\x8f", "A\u25CF"},   // a character cut short inside the text
        {"\xf5\xf8\xfe", ""},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeInPieces(c.bytes, {}), c.text);
        // The same text whatever the reads, cut after the first byte here.
        if (c.bytes.size() > 1) {
            EXPECT_EQ(decodeInPieces(c.bytes, {1}), c.text);
        }
    }
}

TEST(Utf8Stream, ACharacterCutOffByTheEndIsDropped) {
    Utf8Stream stream;
    std::string text;
    stream.decode("done \xf0\x9f\x8e", text);
    // Three bytes of a four-byte character have come: they are held back until finish forgets
    // them.
    EXPECT_EQ(text, "done ");
    EXPECT_TRUE(stream.hasPending());
    stream.finish();
    stream.decode("!", text);
    EXPECT_EQ(text, "done !");
}
