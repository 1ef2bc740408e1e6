// The JSON reader's lookups and reads on arbitrary documents, checked
// against nlohmann-json reading the same text.
//
// Differences accepted, and nothing else:
// - texts the reader refuses by its limits: an integer beyond 64 bits
//   (nlohmann takes it as a floating-point number), nesting deeper than
//   1024 (nlohmann has no limit), and any NUL byte (nlohmann ends its input
//   at one outside a string);
// - a name given twice in an object: lookups here find the first member,
//   nlohmann keeps the last; members() here lists both;
// - an integer beyond the int64 range is never equal to a negative one here,
//   while nlohmann compares them after a cast to signed.
// Values with these differences inside are not compared for equality.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace {

using platform::json::Node;
using platform::json::Value;
using platform::json::View;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What of a text puts it beyond the reader's limits, seen through
// nlohmann's events: the literal text of each floating-point number, the depth.
struct Limits final : nlohmann::json_sax<Node> {
    bool bigInteger = false;
    int depth = 0;
    int maxDepth = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t& literal) override {
        if (literal.find_first_of(".eE") == std::string::npos) bigInteger = true;
        return true;
    }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool open() {
        if (++depth > maxDepth) maxDepth = depth;
        return true;
    }
    bool close() {
        --depth;
        return true;
    }
};

// The integer read with a default, on nlohmann's string: digits only, within int64.
std::int64_t decimalOf(const std::string& s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return 0;
    const std::string digits = s.substr(std::min(s.find_first_not_of('0'), s.size()));
    if (digits.size() > 19 || (digits.size() == 19 && digits > "9223372036854775807")) return 0;
    return digits.empty() ? 0 : std::stoll(digits);
}

std::size_t sink = 0;

// Compares one value with nlohmann's; true when it holds one of the
// accepted differences, so that its equality is not compared.
bool compare(const View& v, const Node& n) {
    check(v.isNull() == n.is_null() && v.isObject() == n.is_object() && v.isArray() == n.is_array() &&
          v.isString() == n.is_string());
    check(v.stringValue() == (n.is_string() ? n.get_ref<const std::string&>() : std::string()));
    check(v.optionalString().has_value() == n.is_string());
    std::optional<std::int64_t> integer;
    if (n.is_number_integer() && !n.is_number_unsigned()) integer = n.get<std::int64_t>();
    if (n.is_number_unsigned() && n.get<std::uint64_t>() <= INT64_MAX) integer = n.get<std::int64_t>();
    check(v.optionalInt() == integer);
    check(v.intValue() == (n.is_string() ? decimalOf(n.get_ref<const std::string&>()) : integer.value_or(0)));
    if (!n.is_structured()) {
        check(v.node() == n);
        return n.is_number_unsigned() && n.get<std::uint64_t>() > INT64_MAX;
    }
    // Lookups that miss, into every kind of value, and that chain on null.
    sink += v["result"]["files"][0]["path"].stringView().size();
    check(v[static_cast<std::size_t>(1) << 40].isNull() && v[-1].isNull());
    bool quirky = false;
    if (n.is_array()) {
        const auto elements = v.elements();
        check(elements.size() == n.size() && v[n.size()].isNull() && v["0"].isNull());
        std::size_t i = 0;
        std::vector<bool> quirks;
        for (View e : elements) {
            check(e == v[i]);
            quirks.push_back(compare(e, n[i]));
            quirky = quirky || quirks.back();
            // Equality of neighbours, as nlohmann has it.
            if (i > 0 && !quirks[i - 1] && !quirks[i]) check((v[i - 1] == e) == (n[i - 1] == n[i]));
            ++i;
        }
        return quirky;
    }
    // An object: nlohmann holds each name once, with its last member.
    std::map<std::string, std::vector<View>> byName;
    for (auto [name, value] : v.members()) byName[std::string(name)].push_back(value);
    check(byName.size() == n.size() && v[0].isNull());
    if (!byName.empty()) {
        // Names looked up in one pass find what each lookup finds alone.
        const std::string& first = byName.begin()->first;
        const std::string& last = byName.rbegin()->first;
        const auto [a, b, none] = v.lookup(first, last, std::string_view("\x01 not a name"));
        check(a == v[first] && b == v[last] && none.isNull() && v["\x01 not a name"].isNull());
    }
    for (const auto& [name, values] : byName) {
        check(n.contains(name));
        check(values.front() == v[name]);  // a lookup finds the first
        if (values.size() > 1) quirky = true;
        quirky = compare(values.back(), n[name]) || quirky;
    }
    return quirky;
}

// The walk a caller makes with Values: they agree with the borrowed reads.
void walkValues(const Value& v, int depth) {
    check(v == v);
    if (depth > 64) return;
    if (auto list = v.optionalArray()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            check((*list)[i] == v[i]);
            walkValues((*list)[i], depth + 1);
        }
    } else {
        check(!v.isArray());
    }
    std::set<std::string> seen;
    for (const auto& [name, member] : v.members()) {
        if (seen.insert(name).second) check(member == v[name]);
        sink += member.stringValue().size();
        walkValues(member, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = platform::json::parse(text);

    // The same text with padding after it, read in place.
    std::string padded(text);
    padded.append(platform::json::padding, '\0');
    const auto inPlace = platform::json::parsePadded(std::string_view(padded.data(), size));
    check(inPlace.ok() == parsed.ok() && inPlace.error() == parsed.error());

    Node reference;
    bool referenceOk = true;
    try {
        reference = Node::parse(text.begin(), text.end());
    } catch (const Node::exception&) {
        referenceOk = false;
    }
    const bool topLevelFits = referenceOk && reference.is_structured();
    if (!parsed) {
        check(!parsed.error().empty());  // a failure always has a text
        if (topLevelFits) {
            Limits limits;
            Node::sax_parse(text.begin(), text.end(), &limits);
            check(limits.bigInteger || limits.maxDepth > 1024 || text.find('\0') != std::string_view::npos);
        }
        return 0;
    }
    check(topLevelFits);
    const Value& doc = parsed.value();
    check(doc.isObject() || doc.isArray());
    const bool quirky = compare(doc, reference);
    check(inPlace.value() == doc);
    walkValues(doc, 0);
    // What was parsed can be written again, and reads back the same.
    const Node tree = doc.node();
    const auto written = platform::json::writePretty(tree);
    check(written.has_value());
    check(*written == tree.dump(2, ' ', false, Node::error_handler_t::strict));  // nlohmann's own form
    const auto again = platform::json::parse(*written);
    check(again.ok() && again.value() == doc);
    sink += quirky;
    return 0;
}
