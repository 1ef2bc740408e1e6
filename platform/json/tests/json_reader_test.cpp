/*
 * Exercises the reader and the writer through the public header, mostly with tables of cases.
 * Reader tests parse short literals with a shared helper and check kinds, lookups, conversions,
 * equality and how long a document stays alive. Writer tests compare the output with nlohmann's
 * own pretty form, first for a fixed table and then for trees generated from a seed. A seeded
 * generator draws the same tree on each run, so a failing case comes back.
 */
#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace json = platform::json;

namespace {

// A failed parse is reported but does not stop the test: the result then holds a null Value, whose
// lookups yield null. The returned copy shares the document, so it outlives `r`.
json::Value doc(std::string_view text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value();
}

}  // namespace

TEST(JsonParse, AcceptsOnlyObjectsAndArraysAtTopLevel) {
    struct Case { const char* text; bool ok; };
    // The integer pair marks the edge of the unsigned 64-bit range: its largest value is read, one
    // more fails the whole parse. Lone scalars are valid JSON yet refused at the top level.
    const Case cases[] = {
        {R"({"a":1})", true}, {"[1,2]", true}, {"[]", true}, {"{}", true},
        {"5", false}, {R"("text")", false}, {"null", false}, {"true", false},
        {"", false}, {"{", false}, {"not json", false}, {R"({"a":1} trailing)", false},
        {"{\"a\":\"\xff\"}", false},  // invalid UTF-8 inside a string
        {"\xEF\xBB\xBF{\"a\":1}", true},  // a byte order mark is skipped
        {"[18446744073709551615]", true}, {"[18446744073709551616]", false},  // beyond 64 bits
        {"[\"\\ud800\"]", false},  // a lone surrogate
    };
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        // Each refusal must carry a text, whichever way it came about: a reader error or a
        // top-level value of the wrong kind.
        if (!c.ok) {
            EXPECT_FALSE(r.error().empty()) << c.text;
        }
    }
}

TEST(JsonParse, NestingUpToTheLimit) {
    // Depth 2 gives "[[]]", so the number counts the arrays open at the deepest point.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json::parse(nested(1024)).ok());
    EXPECT_FALSE(json::parse(nested(1025)).ok());
}

TEST(JsonParse, PaddedTextIsReadInPlace) {
    // Readable bytes after the text that are no JSON must not be read as part of it.
    std::string buffer = R"({"id":"tellActive","result":[1,"x"]})";
    const std::size_t length = buffer.size();
    // Closing braces would show an overrun at once: one of them read as part of the text would be
    // trailing content and fail the parse.
    buffer.append(json::padding, '}');
    // The view stops at the text's length, while the buffer goes on for the promised padding.
    const auto r = json::parsePadded(std::string_view(buffer.data(), length));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["result"][1].stringValue(), "x");
    // Overwrites the text in place; the id read afterwards must come from the document's own
    // storage.
    buffer.assign(length, ' ');  // the document does not refer to the text
    EXPECT_EQ(r.value()["id"].stringValue(), "tellActive");
}

TEST(JsonLookup, MissingOutOfRangeAndWrongKindReadAsNullAndChain) {
    auto v = doc(R"({"result":[{"gid":"2089b05ecca3d829"}],"n":5,"s":"x"})");
    EXPECT_EQ(v["result"][0]["gid"].stringValue(), "2089b05ecca3d829");
    EXPECT_TRUE(v["missing"].isNull());
    // Each step after the first looks into a null, by name and by position, and must yield null
    // again.
    EXPECT_TRUE(v["missing"]["deeper"][3]["still"].isNull());
    EXPECT_TRUE(v["result"][1].isNull());
    // The `int` overload takes this one and refuses it before any conversion to an unsigned
    // position.
    EXPECT_TRUE(v["result"][-1].isNull());
    EXPECT_TRUE(v["n"]["member"].isNull());
    EXPECT_TRUE(v["s"][0].isNull());
    EXPECT_TRUE(v[0].isNull());  // position into an object
    // A default Value has no document at all, unlike a JSON null, yet reads the same.
    EXPECT_TRUE(json::Value()["a"][0].isNull());
}

TEST(JsonLookup, SeveralNamesAtOnceReadAsEachOnItsOwn) {
    // Holds a repeated name, a null member and an empty name, the places where one pass could part
    // from single lookups.
    const auto v = doc(R"({"a":"first","m":null,"n":7,"a":"second","o":{"k":1},"":"empty"})");
    const json::View view = v;
    // "a" is asked for twice, so one member has to fill two results, and the second "a" in the
    // text must replace neither.
    const auto [a, m, missing, n, again, o, empty] = view.lookup("a", "m", "missing", "n", "a", "o", "");
    EXPECT_EQ(a.stringView(), "first");  // the first of a repeated name, for each asking
    EXPECT_EQ(again.stringView(), "first");
    EXPECT_TRUE(m.isNull());
    EXPECT_TRUE(missing.isNull());
    EXPECT_EQ(n.intValue(), 7);
    EXPECT_EQ(o["k"].intValue(), 1);
    EXPECT_EQ(empty.stringView(), "empty");
    // Two numbers, a missing member and a View without a document: none is an object, so the
    // results stay null.
    for (const auto& other : {view["n"], view["o"]["k"], view["missing"], json::View()}) {
        const auto [x, y] = other.lookup("a", "k");
        EXPECT_TRUE(x.isNull());
        EXPECT_TRUE(y.isNull());
    }
}

TEST(JsonRead, TextAndIntegerReads) {
    auto v = doc(R"({"s":"abc","e":"","i":42,"neg":-7,"big":18446744073709551615,
                     "digits":"1048576","frac":1.5,"sign":"-3","blank":" 1","exp":"1e3",
                     "huge":"99999999999999999999","max":"9223372036854775807","over":"9223372036854775808",
                     "zeros":"000000000000000000000042","null":null,"arr":[1],"obj":{}})");
    EXPECT_EQ(v["s"].optionalString(), "abc");
    // An empty string is present, and only the optional form tells it from a value that is no
    // string; `stringValue` gives "" for both.
    EXPECT_EQ(v["e"].optionalString(), "");
    EXPECT_EQ(v["i"].optionalString(), std::nullopt);
    EXPECT_EQ(v["null"].optionalString(), std::nullopt);
    EXPECT_EQ(v["null"].stringValue(), "");
    EXPECT_EQ(v["i"].stringValue(), "");

    // `value` is what `intValue` must give and `optional` what `optionalInt` must; they part where
    // a string of digits converts, since the optional form takes JSON integers alone.
    struct Case { const char* key; std::int64_t value; std::optional<std::int64_t> optional; };
    // "max" is the largest signed 64-bit value and "over" is one more, which reads as 0 rather
    // than wrapping. "zeros" has more digits than "max" but still gives 42, so the value sets the
    // limit, not the length. "big" is a JSON integer, but beyond the signed range.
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
    // An assertion, because the lines below dereference the optional and index the vector.
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].stringValue(), "a");
    EXPECT_TRUE((*list)[1].isNull());
    // An object and a missing member give no list at all, which differs from an empty array's
    // present but empty one.
    EXPECT_FALSE(v["obj"].optionalArray().has_value());
    EXPECT_FALSE(v["missing"].optionalArray().has_value());

    auto members = v["obj"].members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "x");
    EXPECT_EQ(members[1].second.stringValue(), "2");
    EXPECT_TRUE(v["n"].members().empty());
    EXPECT_TRUE(v["list"].members().empty());

    // A JSON null has a place in the document and a missing member has none; they must still be
    // equal.
    EXPECT_EQ(v["n"], v["missing"]);
    EXPECT_EQ(v["s"], v["t"]);
    // The two sides belong to different documents, so equality has to come from the text and not
    // from the place.
    EXPECT_EQ(v["s"], json::Value(json::Node("t")));
    EXPECT_FALSE(v["s"] == v["n"]);
    // Text and number stay apart although `intValue` would read 3 from both.
    EXPECT_FALSE(v["list"][2] == json::Value(json::Node("3")));
}

TEST(JsonRead, MembersInDocumentOrderAndTheFirstOfARepeatedName) {
    auto v = doc(R"({"z":1,"a":"first","m":null,"a":"second"})");
    EXPECT_EQ(v["a"].stringValue(), "first");
    const auto members = v.members();
    std::vector<std::string> names;
    for (const auto& [name, value] : members) names.push_back(name);
    // The walk lists both members named "a", where a lookup finds only the first.
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m", "a"}));
    EXPECT_EQ(members[3].second.stringValue(), "second");

    const json::View view = v;
    EXPECT_EQ(view.members().size(), 4u);
    // The range is a temporary, but its iterator stays usable: it refers to the document, which
    // `v` holds.
    auto it = view.members().begin();
    ++it;
    EXPECT_EQ((*it).name, "a");
    EXPECT_EQ((*it).value.stringView(), "first");
    // Equality takes each name once, by its first member.
    EXPECT_EQ(v, doc(R"({"m":null,"a":"first","z":1})"));
    // Only the first "a" of `v` counts, so its second one does not make these equal.
    EXPECT_FALSE(v == doc(R"({"z":1,"a":"second","m":null})"));
}

TEST(JsonRead, ViewsWalkWithoutCopies) {
    auto v = doc(R"({"list":[{"s":"a"},"b",[3]],"o":{"k":"v"},"e":[]})");
    // Borrows from `v`, which has to stay alive for the Views and string views below.
    const json::View view = v;
    std::vector<std::string> seen;
    // The dash marks elements that are not strings, so the expected list checks order and kind
    // together.
    for (json::View e : view["list"].elements()) seen.push_back(e.isString() ? std::string(e.stringView()) : "-");
    EXPECT_EQ(seen, (std::vector<std::string>{"-", "b", "-"}));
    EXPECT_EQ(view["list"].elements().size(), 3u);
    EXPECT_TRUE(view["e"].elements().empty());
    EXPECT_TRUE(view["o"].elements().empty());
    EXPECT_TRUE(view["list"].members().empty());
    EXPECT_EQ(view["list"][0]["s"].stringView(), "a");
    EXPECT_EQ(view["o"]["k"], v["o"]["k"]);
    EXPECT_EQ(view["list"][2][0].intValue(), 3);
}

TEST(JsonRead, EqualityByKindAndValue) {
    // "o" and "p" hold the same members in a different order, while "a" and "c" hold the same
    // elements in a different order: only the objects are equal.
    auto v = doc(R"({"int":1,"real":1.0,"half":1.5,"big":18446744073709551615,"t":true,"f":false,
                     "a":[1,"x"],"b":[1,"x"],"c":["x",1],"o":{"p":[1],"q":null},"p":{"q":null,"p":[1]},
                     "s":"1","n":null})");
    struct Case { const char* a; const char* b; bool equal; };
    const Case cases[] = {
        {"int", "real", true}, {"int", "half", false}, {"int", "s", false}, {"big", "int", false},
        {"t", "f", false},     {"t", "t", true},       {"a", "b", true},    {"a", "c", false},
        {"o", "p", true},      {"o", "a", false},      {"n", "missing", true}, {"n", "f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(v[c.a] == v[c.b], c.equal) << c.a << " " << c.b;
        // Asked both ways round because the comparison treats its sides differently: for objects,
        // values are compared on the walk over the left one and the right one is then searched for
        // extra names.
        EXPECT_EQ(v[c.b] == v[c.a], c.equal) << c.b << " " << c.a;
    }
}

TEST(JsonRead, TreesOfOneself) {
    const json::Node tree{{"n", 5}, {"list", json::Node::array({"a", nullptr, 2.5, true})}};
    const json::Value v(tree);
    EXPECT_EQ(v["list"][0].stringValue(), "a");
    // The tree has gone through text, the reader and back, so number kinds, null and nesting must
    // all survive the trip.
    EXPECT_EQ(v.node(), tree);
    EXPECT_EQ(v["n"].node(), json::Node(5));
    // `parse` refuses a lone 7; the constructor from a tree accepts it.
    EXPECT_EQ(json::Value(json::Node(7)).intValue(), 7);  // any kind of value at the top
}

TEST(JsonRead, ValuesOutliveTheirParseResult) {
    json::Value inner;
    {
        auto r = json::parse(R"({"a":{"b":"kept"}})");
        // `value()` gives a const reference, so this lookup copies the share; once `r` is gone,
        // `inner` alone keeps the document.
        inner = r.value()["a"];
    }
    EXPECT_EQ(inner["b"].stringValue(), "kept");
    // A lookup on a temporary hands its hold on.
    const json::Value deep = json::parse(R"({"a":{"b":["kept too"]}})").value()["a"]["b"][0];
    // The lookup of "a" copies the share from the result and the next two pass it on; when the
    // statement ends, `deep` is the one holder left.
    EXPECT_EQ(deep.stringValue(), "kept too");
}

TEST(JsonWrite, PrettyPrintedAndNothingForValuesWithoutJsonForm) {
    json::Node env{{"jsonrpc", "2.0"}, {"params", json::Node::array({"token:", json::Node::array({"u"})})}};
    auto text = json::writePretty(env);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find('\n'), std::string::npos);
    // Reading the text back with nlohmann's own parser checks the content without fixing the
    // layout, which a later test compares byte for byte.
    EXPECT_EQ(json::Node::parse(*text), env);

    // The byte 0xC3 opens a two-byte UTF-8 sequence that never ends here.
    EXPECT_FALSE(json::writePretty(json::Node{{"bad", "\xc3"}}).has_value());
    // The 1 is already written when the NaN is met, so this also checks that a partial text is not
    // handed out.
    EXPECT_FALSE(json::writePretty(json::Node::array({1, std::nan("")})).has_value());
    EXPECT_FALSE(json::writePretty(json::Node{{"inf", std::numeric_limits<double>::infinity()}}).has_value());
    // Raw bytes and the parser's "discarded" marker are no JSON either.
    EXPECT_FALSE(json::writePretty(json::Node::array({"token:", json::Node::binary({1, 2, 3})})).has_value());
    EXPECT_FALSE(json::writePretty(json::Node{{"x", json::Node(json::Node::value_t::discarded)}}).has_value());
}

namespace {

// `dump` does not throw for these values: it writes NaN and infinity as null, for instance. They
// have to be found beforehand. Iterating an object yields its values; bad UTF-8 in names is left
// to the strict dump.
bool hasValueWithoutJsonForm(const json::Node& n) {
    if (n.is_number_float()) return !std::isfinite(n.get<double>());
    if (n.is_binary() || n.is_discarded()) return true;
    if (n.is_structured()) {
        for (const auto& e : n) {
            if (hasValueWithoutJsonForm(e)) return true;
        }
    }
    return false;
}

// What the writer must give: nlohmann's own pretty form, strict about
// UTF-8, and nothing for the values it would write as no JSON.
std::optional<std::string> nlohmannPretty(const json::Node& tree) {
    if (hasValueWithoutJsonForm(tree)) return std::nullopt;
    try {
        // Strict handling throws on invalid UTF-8, in names as in values, and the catch turns that
        // into the same empty result the writer gives.
        return tree.dump(2, ' ', false, json::Node::error_handler_t::strict);
    } catch (const json::Node::exception&) {
        return std::nullopt;
    }
}

// Trees of every kind, strings from pieces that need escaping, are not
// ASCII, or are no UTF-8 at all.
class TreeMaker {
public:
    explicit TreeMaker(unsigned seed) : state_(seed * 2654435761u + 1) {}

    json::Node tree(int depth) {
        // At depth 0 the bound of 7 leaves only cases 0 to 6, which hold no children, so the
        // recursion ends. Deeper trees may also draw bytes, an array or an object.
        switch (next(depth > 0 ? 10 : 7)) {
            case 0: return nullptr;
            case 1: return next(2) == 1;
            case 2: return static_cast<std::int64_t>(next(2000)) - 1000;
            // Gives -1000 to 999, so both signs occur.
            case 3: return std::numeric_limits<std::uint64_t>::max() - next(3);
            // Gives the largest unsigned value or up to two less, all beyond the signed range, to
            // reach the writer's unsigned branch.
            case 4: {
                // Mixes values whose digits are easy to get wrong, such as a whole 3.0 and a
                // negative zero, with a NaN that must make the whole tree unwritable.
                const double floats[] = {0.5, -1e300, 3.0, 1.0 / 3, std::nan(""), -0.0};
                return floats[next(6)];
            }
            case 5:
            case 6: return text();
            case 7: return json::Node::binary({1, 2});
            case 8: {
                json::Node list = json::Node::array();
                for (unsigned n = next(4); n > 0; --n) list.push_back(tree(depth - 1));
                return list;
            }
            default: {
                json::Node object = json::Node::object();
                // Draws up to three members; a name drawn twice overwrites the earlier one, so the
                // object may end up smaller.
                for (unsigned n = next(4); n > 0; --n) object[text()] = tree(depth - 1);
                return object;
            }
        }
    }

private:
    std::string text() {
        // The empty piece stands for a NUL.
        static const char* const pieces[] = {"a", "dir", "/", "\"", "\\", "\n", "\r\t", "\b\f", "",
                                             "\x01", "\x1f", "\x7f", " ", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                             "\xc3", "\xff", "\xed\xa0\x80", "\xc0\xaf"};
        std::string out;
        // Joins up to four pieces, so escapes, multi-byte characters and broken sequences meet in
        // one string; none drawn gives the empty string.
        for (unsigned n = next(5); n > 0; --n) {
            const unsigned i = next(std::size(pieces));
            out += *pieces[i] ? std::string(pieces[i]) : std::string(1, '\0');
        }
        return out;
    }

    // Returns 0 to `bound` - 1, so `bound` must not be zero. Unsigned arithmetic wraps by
    // definition, and the shift drops the lowest bits, which repeat soonest in a generator of this
    // kind.
    unsigned next(unsigned bound) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 8) % bound;
    }

    unsigned state_;
};

}  // namespace

TEST(JsonWrite, WritesNlohmannsPrettyFormByteForByte) {
    // Covers empty containers inside others, the extreme integers and names that need escapes. The
    // smallest signed value is spelled as a subtraction because its digits alone do not fit a
    // signed literal.
    const std::vector<json::Node> table = {
        json::Node::object(), json::Node::array(), json::Node{{"e", json::Node::array()}, {"o", json::Node::object()}},
        json::Node{{"b", 1}, {"a", json::Node::array({true, false, nullptr})}},  // members in name order
        json::Node::array({std::int64_t{-9223372036854775807} - 1, std::uint64_t{18446744073709551615u}, 0, 2.5}),
        json::Node::array({"quote \" back \\ slash / ctl \x01\x1f\x7f nl \n tab \t", "caf\xc3\xa9 \xf0\x9f\x98\x80"}),
        json::Node{{"name \"q\"", json::Node::array({json::Node::array({"deep"})})}},
    };
    for (const auto& tree : table) {
        EXPECT_EQ(json::writePretty(tree), nlohmannPretty(tree)) << tree.dump(-1, ' ', false, json::Node::error_handler_t::replace);
    }
    // Generated trees, and each one written nested two levels deep.
    for (unsigned seed = 0; seed < 3000; ++seed) {
        const json::Node tree = TreeMaker(seed).tree(3);
        const auto written = json::writePretty(tree);
        // Only for failure messages: invalid bytes are replaced so that `dump` cannot throw, and
        // other characters are escaped to ASCII.
        const std::string shown = tree.dump(-1, ' ', true, json::Node::error_handler_t::replace);
        EXPECT_EQ(written, nlohmannPretty(tree)) << shown;

        // Opens two arrays by hand and stops where the tree belongs, four blanks in, which is two
        // blanks for each of the 2 levels passed below.
        std::string nested = "[\n  [\n    ";
        const bool ok = json::appendPretty(nested, tree, 2);
        EXPECT_EQ(ok, written.has_value()) << shown;
        if (!ok) {
            EXPECT_EQ(nested, "[\n  [\n    ");  // left as it was
            continue;
        }
        nested += "\n  ]\n]";
        // The hand-written frame and the appended tree must equal nlohmann's text for the tree
        // wrapped in two arrays, which proves the inner lines' indentation.
        EXPECT_EQ(nested, nlohmannPretty(json::Node::array({json::Node::array({tree})}))) << shown;
    }
}
