/*
 * Feeds JSON literals through the platform parser and parseResult, then compares the fields and
 * the printed description with exact expected text. Most cases sit in tables whose failure
 * messages carry the input, so that one bad row can be told from the others. The expected labels
 * are the keys themselves, so these tests rely on a string table that maps each key to itself.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "model.hpp"
#include "testkit/temp_dir.hpp"

using namespace vidsnare::detail;

namespace {

// EXPECT_TRUE is used because the fatal ASSERT form needs a function returning void. The text must
// therefore be valid JSON, as value() is called either way.
VSResult resultOf(std::string_view text) {
    auto parsed = platform::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error() << "\n" << text;
    return parseResult(parsed.value());
}

}  // namespace

TEST(Description, WorkedExample) {
    auto result = resultOf(R"({
        "site": "X", "title": "Y", "url": "https://x.example/v",
        "streams": {
            "L": {"container": "mp4", "size": 524288, "video_profile": "__default__", "src": ["S1"]},
            "H": {"size": 1572864, "video_profile": "P", "src": ["S2", "S3"]}
        }})");
    // Fatal, because the lines below index both streams.
    ASSERT_EQ(result.streams.size(), 2u);
    // H comes first by size, 1572864 against 524288, although L is written first.
    EXPECT_EQ(result.streams[0].key, "H");
    EXPECT_EQ(result.streams[0].container, "unknown");
    EXPECT_EQ(result.streams[0].name, "P");
    EXPECT_EQ(result.streams[0].sources, (std::vector<std::string>{"S2", "S3"}));
    EXPECT_EQ(result.streams[1].key, "L");
    EXPECT_EQ(result.streams[1].container, "mp4");
    EXPECT_EQ(result.streams[1].name, "default");
    EXPECT_EQ(result.url, "https://x.example/v");
    // 1572864 / 1048576 gives 1.50 MB and 524288 / 1024 gives 512.00 KB. Of H's two sources only
    // the first is printed, and neither the url nor a container appears.
    EXPECT_EQ(result.description(),
              "\u25CF site: X\n"
              "\u25CF title: Y\n"
              "\u25CF Streams:\n"
              "    \u25CF P\n"
              "        \u25CB size: 1.50 MB\n"
              "        \u25CB realUrls: S2\n"
              "    \u25CF default\n"
              "        \u25CB size: 512.00 KB\n"
              "        \u25CB realUrls: S1\n");
    std::ostringstream printed;
    printed << result;
    EXPECT_EQ(printed.str(), result.description());
}

// A number or null where text belongs reads as empty, and a list in place of the streams object
// gives no streams. A null inside "src" keeps its place as an empty text: [null,"u2"] still counts
// as a source list, and its first source prints as nothing.
TEST(Description, Table) {
    const struct {
        const char* document;
        const char* description;
    } cases[] = {
        {"{}", "\u25CF site: \n\u25CF title: \n\u25CF Streams:\n"},
        {R"({"site":"S","title":"T","streams":{}})", "\u25CF site: S\n\u25CF title: T\n\u25CF Streams:\n"},
        {R"({"site":"S","title":"T","streams":[1,2]})", "\u25CF site: S\n\u25CF title: T\n\u25CF Streams:\n"},
        {R"({"site":7,"title":null,"streams":{"a":{"src":["u1",null],"size":0}}})",
         "\u25CF site: \n\u25CF title: \n\u25CF Streams:\n"
         "    \u25CF unknown\n        \u25CB size: unknown\n        \u25CB realUrls: u1\n"},
        {R"({"streams":{"a":{"src":[null,"u2"],"size":-5,"video_profile":"720p"}}})",
         "\u25CF site: \n\u25CF title: \n\u25CF Streams:\n"
         "    \u25CF 720p\n        \u25CB size: unknown\n        \u25CB realUrls: \n"},
        // Texts are passed through as they are, newlines and all.
        {R"({"site":"a\nb","title":"\u00e9t\u00e9 \ud83c\udfac","streams":{"k":{"src":["x"],"size":1,"video_profile":"\n"}}})",
         "\u25CF site: a\nb\n\u25CF title: \u00e9t\u00e9 \U0001F3AC\n\u25CF Streams:\n"
         "    \u25CF \n\n        \u25CB size: 1 B\n        \u25CB realUrls: x\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(resultOf(c.document).description(), c.description) << c.document;
}

TEST(Description, StreamWhoseSourcesWereEmptiedKeepsItsOtherLines) {
    auto result = resultOf(R"({"streams":{"a":{"src":["u"],"size":2048,"video_profile":"hd"}}})");
    // parseResult lets no stream through without sources, but a caller can empty the list later,
    // so printing must not assume a first element.
    result.streams[0].sources.clear();
    EXPECT_EQ(result.description(),
              "\u25CF site: \n\u25CF title: \n\u25CF Streams:\n"
              "    \u25CF hd\n        \u25CB size: 2.00 KB\n        \u25CB realUrls: \n");
}

TEST(ParseResult, DropsMembersWithoutSourcesAndSortsLargestFirst) {
    auto result = resultOf(R"({"streams":{
        "absent": {"size": 10},
        "null": {"src": null, "size": 10},
        "text": {"src": "u", "size": 10},
        "empty": {"src": [], "size": 10},
        "notObject": "u",
        "neg": {"src": ["n"], "size": -1},
        "zero": {"src": ["z"]},
        "big": {"src": ["b"], "size": 9000000000},
        "mid1": {"src": ["m"], "size": 500},
        "mid2": {"src": ["m"], "size": 500},
        "textSize": {"src": ["t"], "size": "700"}
    }})");
    std::vector<std::string> keys;
    for (const auto& s : result.streams) keys.push_back(s.key);
    // Of the eleven members, five have no usable "src" and are dropped.
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0], "big");
    // Equal sizes have no promised order, so both arrangements pass.
    EXPECT_TRUE((keys[1] == "mid1" && keys[2] == "mid2") || (keys[1] == "mid2" && keys[2] == "mid1"));
    // A size written as text is no integer: the stream sorts as size 0.
    EXPECT_TRUE((keys[3] == "zero" && keys[4] == "textSize") || (keys[3] == "textSize" && keys[4] == "zero"));
    // A negative size is kept as read and sorts below 0.
    EXPECT_EQ(keys[5], "neg");
    // The value does not fit in 32 bits; 9000000000 / 1048576 is 8583.07 after rounding.
    EXPECT_EQ(result.streams[0].size, 9000000000);
    EXPECT_EQ(formatSize(result.streams[0].size), "8583.07 MB");
}

// "__unknown__" is replaced in both members, "__default__" only in the name. The match is exact,
// so a different case or a leading blank leaves the text as it is.
TEST(ParseResult, Placeholders) {
    const struct {
        const char* member;
        const char* container;
        const char* name;
    } cases[] = {
        {R"({"src":["u"]})", "unknown", "unknown"},
        {R"({"src":["u"],"container":"__unknown__","video_profile":"__unknown__"})", "unknown", "unknown"},
        {R"({"src":["u"],"container":"__default__","video_profile":"__default__"})", "__default__", "default"},
        {R"({"src":["u"],"container":"flv","video_profile":"__DEFAULT__"})", "flv", "__DEFAULT__"},
        {R"({"src":["u"],"container":" __unknown__","video_profile":"1080p"})", " __unknown__", "1080p"},
        {R"({"src":["u"],"container":5,"video_profile":null})", "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        auto result = resultOf(std::string(R"({"streams":{"s":)") + c.member + "}}");
        ASSERT_EQ(result.streams.size(), 1u) << c.member;
        EXPECT_EQ(result.streams[0].container, c.container) << c.member;
        EXPECT_EQ(result.streams[0].name, c.name) << c.member;
    }
}

TEST(ParseResult, RootThatIsAListGivesAnEmptyResult) {
    auto result = resultOf(R"([{"site":"S","streams":{"a":{"src":["u"]}}}])");
    EXPECT_EQ(result.site, "");
    EXPECT_EQ(result.url, "");
    EXPECT_TRUE(result.streams.empty());
}

// A unit changes only above its limit: 1024 is still bytes and 1048576 still KB, one more moves
// on. 1048575 / 1024 is 1023.999, which rounds up to 1024.00. MB is the largest unit, so
// INT64_MAX, just under 2^63, prints as 2^43 MB.
TEST(FormatSize, Table) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {1, "1 B"},
        {1024, "1024 B"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1572864, "1.50 MB"},
        {1073741824, "1024.00 MB"},
        {5368709120, "5120.00 MB"},
        {0, "unknown"},
        {-1, "unknown"},
        {INT64_MIN, "unknown"},
        {INT64_MAX, "8796093022208.00 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatSize, IgnoresTheProcessLocale) {
    const char* chosen = nullptr;
    // setlocale returns null for a locale that is not installed, so the first one present is
    // taken. German and French write a decimal comma, which would show as 1,50.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
        if ((chosen = std::setlocale(LC_ALL, name))) break;
    EXPECT_EQ(formatSize(1536), "1.50 KB") << (chosen ? chosen : "no locale");
    // The locale belongs to the whole process, so it is reset for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(LocalizedText, EachKeyOfTheShippedTableStandsForItself) {
    for (const char* key : {"site", "title", "size", "realUrls", "default", "unknown", "not a key"})
        EXPECT_EQ(localizedText(key), key);
}
