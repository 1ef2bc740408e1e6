// A small JSON reader over simdjson and a writer over nlohmann-json.
//
// Reading: `parse` turns UTF-8 text into a `Value`. Lookups never fail: a
// missing member, a position out of range, or a lookup into a value of
// another kind yields null, and lookups chain on null:
//
//     auto doc = platform::json::parse(text);
//     if (!doc) { std::puts(doc.error().c_str()); return; }
//     std::int64_t done = doc.value()["result"][0]["completedLength"].intValue();
//
// A `Value` keeps its document alive; a `View` reads the same way and is
// only borrowed, for walks over a document that a Value holds:
//
//     const platform::json::View reply = doc.value();
//     for (platform::json::View task : reply["result"].elements()) use(task["gid"].stringView());
//
// Writing: build a tree with `platform::json::Node` (nlohmann::json) and call
// `writePretty`, which yields nothing when the tree has no JSON form. A
// document of a known shape can be written piece by piece into a buffer
// that is kept between writes, with the same result:
//
//     out = "{\n  \"id\": ";
//     if (!platform::json::appendString(out, id)) return;
//     out += ",\n  \"params\": ";
//     if (!platform::json::appendPretty(out, params, 1)) return;
//     out += "\n}";
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::json {

// The tree type used to build documents for writing.
using Node = nlohmann::json;

// Bytes past the end of the text that `parsePadded` may read.
inline constexpr std::size_t padding = 64;

class View;
struct Member;

namespace detail {

// A simdjson element, opaque here: its document and its place in it. Null
// is the empty handle.
struct Handle {
    const void* document = nullptr;
    std::size_t index = 0;
    friend bool operator==(const Handle&, const Handle&) = default;
};

// The elements of an array (as Views) or the members of an object (as
// Members), in document order; empty for any other value.
template <typename Item>
class Range {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;

        iterator() noexcept = default;
        Item operator*() const noexcept;
        iterator& operator++() noexcept;
        iterator operator++(int) noexcept { auto old = *this; ++*this; return old; }
        friend bool operator==(const iterator&, const iterator&) = default;

    private:
        friend class Range;
        explicit iterator(Handle at) noexcept : at_(at) {}
        Handle at_;
    };

    Range() noexcept = default;
    iterator begin() const noexcept { return begin_; }
    iterator end() const noexcept { return end_; }
    bool empty() const noexcept { return begin_ == end_; }
    std::size_t size() const noexcept;

private:
    friend class platform::json::View;
    explicit Range(Handle container) noexcept;
    Handle container_;
    iterator begin_, end_;
};

}  // namespace detail

// One node of a parsed document, or null, without a hold on the document:
// valid while a Value of the same document lives (like std::string_view).
// Trivially copied; reads never allocate except those that return text.
//
// A name given twice in one object: lookups find the first, members()
// lists both.
class View {
public:
    using Elements = detail::Range<View>;
    using Members = detail::Range<Member>;

    // The null value.
    constexpr View() noexcept = default;

    // Member by name; null for a missing member or a value that is not an object.
    View operator[](std::string_view name) const noexcept;
    View operator[](const char* name) const noexcept { return (*this)[std::string_view(name)]; }
    // Element by position; null when out of range or not an array.
    View operator[](std::size_t index) const noexcept;
    View operator[](int index) const noexcept;
    // Members of several names, each what operator[] gives for its name,
    // read in one pass over the object:
    //
    //     const auto [gid, status] = task.lookup("gid", "status");
    template <typename... Names>
    std::array<View, sizeof...(Names)> lookup(const Names&... names) const noexcept {
        const std::array<std::string_view, sizeof...(Names)> wanted{std::string_view(names)...};
        std::array<View, sizeof...(Names)> found;
        lookupInto(wanted.data(), found.data(), wanted.size());
        return found;
    }

    bool isNull() const noexcept;
    bool isObject() const noexcept;
    bool isArray() const noexcept;
    bool isString() const noexcept;

    // Present only for a string.
    std::optional<std::string> optionalString() const;
    // The text of a string; "" for anything else, null included.
    std::string stringValue() const;
    // The same text, in the document.
    std::string_view stringView() const noexcept;

    // Present only for a JSON integer that fits in 64 signed bits.
    std::optional<std::int64_t> optionalInt() const noexcept;
    // The value of a JSON integer, or of a string of decimal digits (aria2
    // writes its lengths and counts that way); 0 for anything else.
    std::int64_t intValue() const noexcept;

    // An array's elements in document order; none for any other value.
    Elements elements() const noexcept;
    // An object's members as name and value, in document order; none for
    // any other value.
    Members members() const noexcept;

    // Null equals null, a string equals a string of the same text, numbers
    // equal by value, arrays element by element, objects name by name;
    // values of different kinds are unequal.
    friend bool operator==(const View& a, const View& b) noexcept;

    // A copy of this value as a tree of its own.
    Node node() const;

private:
    template <typename>
    friend class detail::Range;
    friend class Value;
    using Handle = detail::Handle;
    explicit constexpr View(Handle h) noexcept : handle_(h) {}
    void lookupInto(const std::string_view* names, View* found, std::size_t count) const noexcept;
    Handle handle_;
};

// One member of an object.
struct Member {
    std::string_view name;
    View value;
};

extern template class detail::Range<View>;
extern template class detail::Range<Member>;

class ParseResult;

// One node of a parsed document (or null) that shares ownership of the
// document: it stays valid for as long as it is held, and so does every
// View taken from it. Copies are cheap (one shared count per copy); a lookup
// on a temporary hands the share on instead of copying it.
class Value : public View {
public:
    // The null value.
    Value() noexcept = default;

    // A document holding a tree of one's own (handy for tests); any kind of
    // value, a lone string or number included.
    explicit Value(const Node& tree);

    Value operator[](std::string_view name) const& { return share(View::operator[](name)); }
    Value operator[](std::string_view name) && { return pass(View::operator[](name)); }
    Value operator[](const char* name) const& { return (*this)[std::string_view(name)]; }
    Value operator[](const char* name) && { return std::move(*this)[std::string_view(name)]; }
    Value operator[](std::size_t index) const& { return share(View::operator[](index)); }
    Value operator[](std::size_t index) && { return pass(View::operator[](index)); }
    Value operator[](int index) const& { return share(View::operator[](index)); }
    Value operator[](int index) && { return pass(View::operator[](index)); }

    // Present only for an array: its elements in document order.
    std::optional<std::vector<Value>> optionalArray() const;

    // An object's members as name and value, in document order; none for
    // null or for a value that is not an object.
    std::vector<std::pair<std::string, Value>> members() const;

private:
    friend ParseResult parse(std::string_view);
    friend ParseResult parsePadded(std::string_view);
    // A document of its own for the text; any top-level value when anyRoot.
    static ParseResult read(std::string_view text, bool padded, bool anyRoot);
    Value(View v, std::shared_ptr<const void> owner) noexcept : View(v), owner_(std::move(owner)) {}
    // Null keeps no document alive.
    Value share(View v) const { return v.isNull() ? Value() : Value(v, owner_); }
    Value pass(View v) { return v.isNull() ? Value() : Value(v, std::move(owner_)); }

    std::shared_ptr<const void> owner_;
};

// Outcome of `parse`: a document, or an error with a printable text.
class ParseResult {
public:
    static ParseResult success(Value v) { ParseResult r; r.value_ = std::move(v); r.ok_ = true; return r; }
    static ParseResult failure(std::string e) { ParseResult r; r.error_ = std::move(e); return r; }

    explicit operator bool() const noexcept { return ok_; }
    bool ok() const noexcept { return ok_; }
    const Value& value() const noexcept { return value_; }
    const std::string& error() const noexcept { return error_; }

private:
    bool ok_ = false;
    Value value_;
    std::string error_;
};

// Parses UTF-8 text with no reader options. Only an object or an array is
// accepted as the top-level value; anything else fails, and so do integers
// beyond 64 bits and nesting deeper than 1024. A leading byte order mark is
// skipped. The text is copied into a buffer of the reader's own.
ParseResult parse(std::string_view utf8);

// The same, reading the text in place: at least `padding` readable bytes
// must follow it (their contents do not matter).
ParseResult parsePadded(std::string_view utf8);

// Writes a tree as pretty-printed UTF-8 text (indented, one member or
// element per line). Yields nothing when the tree has no JSON form: a string
// that is not valid UTF-8, a number that is not finite, raw bytes (binary
// values) or a discarded value.
std::optional<std::string> writePretty(const Node& tree);

// Appends the text writePretty gives for the tree, as it stands `depth`
// levels deep in a pretty-printed document: its inner lines indented by two
// blanks per level more. False, with `out` as it was, when the tree has no
// JSON form.
bool appendPretty(std::string& out, const Node& tree, int depth = 0);

// Appends the text as the writer writes a string, quotes included. False,
// with `out` as it was, when the text is not valid UTF-8.
bool appendString(std::string& out, std::string_view utf8);

}  // namespace platform::json
