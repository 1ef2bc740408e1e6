#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json = platform::json;

namespace {

json::Value doc(std::string_view text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value();
}

}  // namespace

TEST(JsonParse, AcceptsOnlyObjectsAndArraysAtTopLevel) {
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        {R"({"a":1})", true}, {"[1,2]", true}, {"[]", true}, {"{}", true},
        {"5", false}, {R"("text")", false}, {"null", false}, {"true", false},
        {"", false}, {"{", false}, {"not json", false}, {R"({"a":1} trailing)", false},
        {"{\"a\":\"\xff\"}", false},  // invalid UTF-8 inside a string
    };
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(r.error().empty()) << c.text;
        }
    }
}

TEST(JsonLookup, MissingOutOfRangeAndWrongKindReadAsNullAndChain) {
    auto v = doc(R"({"result":[{"gid":"2089b05ecca3d829"}],"n":5,"s":"x"})");
    EXPECT_EQ(v["result"][0]["gid"].stringValue(), "2089b05ecca3d829");
    EXPECT_TRUE(v["missing"].isNull());
    EXPECT_TRUE(v["missing"]["deeper"][3]["still"].isNull());
    EXPECT_TRUE(v["result"][1].isNull());
    EXPECT_TRUE(v["result"][-1].isNull());
    EXPECT_TRUE(v["n"]["member"].isNull());
    EXPECT_TRUE(v["s"][0].isNull());
    EXPECT_TRUE(v[0].isNull());  // position into an object
    EXPECT_TRUE(json::Value()["a"][0].isNull());
}

TEST(JsonRead, TextAndIntegerReads) {
    auto v = doc(R"({"s":"abc","e":"","i":42,"neg":-7,"big":18446744073709551615,
                     "digits":"1048576","frac":1.5,"sign":"-3","blank":" 1","exp":"1e3",
                     "huge":"99999999999999999999","max":"9223372036854775807","over":"9223372036854775808",
                     "zeros":"000000000000000000000042","null":null,"arr":[1],"obj":{}})");
    EXPECT_EQ(v["s"].optionalString(), "abc");
    EXPECT_EQ(v["e"].optionalString(), "");
    EXPECT_EQ(v["i"].optionalString(), std::nullopt);
    EXPECT_EQ(v["null"].optionalString(), std::nullopt);
    EXPECT_EQ(v["null"].stringValue(), "");
    EXPECT_EQ(v["i"].stringValue(), "");

    struct Case { const char* key; std::int64_t value; std::optional<std::int64_t> optional; };
    const Case cases[] = {
        {"i", 42, 42}, {"neg", -7, -7}, {"digits", 1048576, std::nullopt},
        {"big", 0, std::nullopt}, {"frac", 0, std::nullopt}, {"sign", 0, std::nullopt},
        {"blank", 0, std::nullopt}, {"exp", 0, std::nullopt}, {"huge", 0, std::nullopt},
        {"max", std::numeric_limits<std::int64_t>::max(), std::nullopt}, {"over", 0, std::nullopt},
        {"zeros", 42, std::nullopt},
        {"null", 0, std::nullopt}, {"missing", 0, std::nullopt}, {"arr", 0, std::nullopt},
        {"e", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(v[c.key].intValue(), c.value) << c.key;
        EXPECT_EQ(v[c.key].optionalInt(), c.optional) << c.key;
    }
}

TEST(JsonRead, ArraysMembersAndEquality) {
    auto v = doc(R"({"list":["a",null,3],"obj":{"x":1,"y":"2"},"s":"t","t":"t","n":null})");
    auto list = v["list"].optionalArray();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].stringValue(), "a");
    EXPECT_TRUE((*list)[1].isNull());
    EXPECT_FALSE(v["obj"].optionalArray().has_value());
    EXPECT_FALSE(v["missing"].optionalArray().has_value());

    auto members = v["obj"].members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "x");
    EXPECT_EQ(members[1].second.stringValue(), "2");
    EXPECT_TRUE(v["n"].members().empty());
    EXPECT_TRUE(v["list"].members().empty());

    EXPECT_EQ(v["n"], v["missing"]);
    EXPECT_EQ(v["s"], v["t"]);
    EXPECT_EQ(v["s"], json::Value(json::Node("t")));
    EXPECT_FALSE(v["s"] == v["n"]);
    EXPECT_FALSE(v["list"][2] == json::Value(json::Node("3")));
}

TEST(JsonRead, ValuesOutliveTheirParseResult) {
    json::Value inner;
    {
        auto r = json::parse(R"({"a":{"b":"kept"}})");
        inner = r.value()["a"];
    }
    EXPECT_EQ(inner["b"].stringValue(), "kept");
}

TEST(JsonWrite, PrettyPrintedAndNothingForValuesWithoutJsonForm) {
    json::Node env{{"jsonrpc", "2.0"}, {"params", json::Node::array({"token:", json::Node::array({"u"})})}};
    auto text = json::writePretty(env);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find('\n'), std::string::npos);
    EXPECT_EQ(json::Node::parse(*text), env);

    EXPECT_FALSE(json::writePretty(json::Node{{"bad", "\xc3"}}).has_value());
    EXPECT_FALSE(json::writePretty(json::Node::array({1, std::nan("")})).has_value());
    EXPECT_FALSE(json::writePretty(json::Node{{"inf", std::numeric_limits<double>::infinity()}}).has_value());
    // Raw bytes and the parser's "discarded" marker are no JSON either.
    EXPECT_FALSE(json::writePretty(json::Node::array({"token:", json::Node::binary({1, 2, 3})})).has_value());
    EXPECT_FALSE(json::writePretty(json::Node{{"x", json::Node(json::Node::value_t::discarded)}}).has_value());
}
