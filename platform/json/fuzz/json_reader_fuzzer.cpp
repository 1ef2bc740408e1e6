// The JSON reader's lookups and reads on arbitrary documents.
#include <cstdint>
#include <string_view>

#include "platform/json.hpp"

namespace {

std::size_t sink = 0;

void walk(const platform::json::Value& v, int depth) {
    sink += v.optionalString().value_or("").size() + v.stringValue().size();
    sink += static_cast<std::size_t>(v.intValue() & 1) + v.optionalInt().has_value();
    sink += v.isNull() + v.isObject() + v.isArray() + v.isString();
    // Lookups that miss, into every kind of value, and that chain on null.
    sink += v["result"]["files"][0]["path"].stringValue().size();
    sink += v[static_cast<std::size_t>(1) << 40].isNull() + v[-1].isNull();
    if (!(v == v)) __builtin_trap();
    if (depth > 64) return;  // deep enough to reach every kind of lookup
    if (auto list = v.optionalArray()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (!((*list)[i] == v[i])) __builtin_trap();
            walk((*list)[i], depth + 1);
        }
    }
    for (const auto& [name, member] : v.members()) {
        if (!(member == v[name])) __builtin_trap();
        walk(member, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) {
        if (parsed.error().empty()) __builtin_trap();  // a failure always has a text
        return 0;
    }
    const platform::json::Value& doc = parsed.value();
    if (!doc.isObject() && !doc.isArray()) __builtin_trap();
    walk(doc, 0);
    // What was parsed can be written again, and reads back the same.
    const auto text = platform::json::writePretty(doc.node());
    if (text) {
        const auto again = platform::json::parse(*text);
        if (!again || !(again.value() == doc)) __builtin_trap();
    }
    return 0;
}
