// A small JSON reader and writer over nlohmann-json.
//
// Reading: `parse` turns UTF-8 text into a `Value`. Lookups never fail: a
// missing member, a position out of range, or a lookup into a value of
// another kind yields null, and lookups chain on null:
//
//     auto doc = platform::json::parse(text);
//     if (!doc) { std::puts(doc.error().c_str()); return; }
//     std::int64_t done = doc.value()["result"][0]["completedLength"].intValue();
//
// Writing: build a tree with `platform::json::Node` (nlohmann::json) and call
// `writePretty`, which yields nothing when the tree has no JSON form.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One node of a parsed document (or null). Copies are cheap and share the
// document, which lives as long as any Value taken from it.
class Value {
public:
    // The null value.
    Value() noexcept;

    // Wraps a tree of one's own (handy for tests and for building replies).
    explicit Value(Node tree);

    // Member by name; null for a missing member or a value that is not an object.
    Value operator[](std::string_view name) const;
    Value operator[](const char* name) const { return (*this)[std::string_view(name)]; }
    // Element by position; null when out of range or not an array.
    Value operator[](std::size_t index) const;
    Value operator[](int index) const;

    bool isNull() const noexcept { return node_->is_null(); }
    bool isObject() const noexcept { return node_->is_object(); }
    bool isArray() const noexcept { return node_->is_array(); }
    bool isString() const noexcept { return node_->is_string(); }

    // Present only for a string.
    std::optional<std::string> optionalString() const;
    // The text of a string; "" for anything else, null included.
    std::string stringValue() const;

    // Present only for a JSON integer that fits in 64 signed bits.
    std::optional<std::int64_t> optionalInt() const;
    // The value of a JSON integer, or of a string of decimal digits (aria2
    // writes its lengths and counts that way); 0 for anything else.
    std::int64_t intValue() const;

    // Present only for an array: its elements in document order.
    std::optional<std::vector<Value>> optionalArray() const;

    // An object's members as name and value, in the reader's order; none for
    // null or for a value that is not an object.
    std::vector<std::pair<std::string, Value>> members() const;

    // Null equals null, a string equals a string of the same text, values of
    // different kinds are unequal.
    friend bool operator==(const Value& a, const Value& b) noexcept;

    // The underlying tree node.
    const Node& node() const noexcept { return *node_; }

private:
    Value(std::shared_ptr<const Node> doc, const Node* node) noexcept
        : doc_(std::move(doc)), node_(node) {}
    Value child(const Node* node) const noexcept;

    std::shared_ptr<const Node> doc_;
    const Node* node_;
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
// accepted as the top-level value; anything else fails.
ParseResult parse(std::string_view utf8);

// Writes a tree as pretty-printed UTF-8 text (indented, one member or
// element per line). Yields nothing when the tree has no JSON form: a string
// that is not valid UTF-8, a number that is not finite, raw bytes (binary
// values) or a discarded value.
std::optional<std::string> writePretty(const Node& tree);

}  // namespace platform::json
