// The writer: nlohmann-json's pretty form (two-space indent, members in the
// tree's order, strings escaped with \" \\ \b \f \n \r \t and \u00xx, other
// characters as they are), written straight into the caller's buffer.
#include "platform/json.hpp"

#include <charconv>
#include <cmath>

namespace platform::json {
namespace {

constexpr unsigned indentStep = 2;

bool isAscii(std::string_view text) noexcept {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void appendAsciiString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(text, plain);
    out += '"';
}

template <typename Integer>
void appendInteger(std::string& out, Integer n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// An array's or an object's items between its brackets, one to a line and
// one step further in; "[]" or "{}" when there are none.
template <typename Items, typename AppendItem>
bool appendBlock(std::string& out, unsigned indent, char open, char close, const Items& items, AppendItem appendItem) {
    out += open;
    if (items.empty()) {
        out += close;
        return true;
    }
    out += '\n';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ",\n";
        first = false;
        out.append(indent + indentStep, ' ');
        if (!appendItem(item)) return false;
    }
    out += '\n';
    out.append(indent, ' ');
    out += close;
    return true;
}

// Appends without restoring `out` on failure; the caller does.
bool append(std::string& out, const Node& n, unsigned indent) {
    switch (n.type()) {
        case Node::value_t::null: out += "null"; return true;
        case Node::value_t::boolean: out += n.get<bool>() ? "true" : "false"; return true;
        case Node::value_t::number_integer: appendInteger(out, n.get<Node::number_integer_t>()); return true;
        case Node::value_t::number_unsigned: appendInteger(out, n.get<Node::number_unsigned_t>()); return true;
        case Node::value_t::number_float:
            // No JSON form beyond the finite numbers; nlohmann's own digits.
            if (!std::isfinite(n.get<double>())) return false;
            out += n.dump();
            return true;
        case Node::value_t::string: return appendString(out, n.get_ref<const Node::string_t&>());
        case Node::value_t::array:
            return appendBlock(out, indent, '[', ']', n.get_ref<const Node::array_t&>(),
                               [&](const Node& e) { return append(out, e, indent + indentStep); });
        case Node::value_t::object:
            return appendBlock(out, indent, '{', '}', n.get_ref<const Node::object_t&>(), [&](const auto& member) {
                if (!appendString(out, member.first)) return false;
                out += ": ";
                return append(out, member.second, indent + indentStep);
            });
        case Node::value_t::binary:
        case Node::value_t::discarded:
        default: return false;
    }
}

}  // namespace

bool appendString(std::string& out, std::string_view utf8) {
    if (isAscii(utf8)) {
        appendAsciiString(out, utf8);
        return true;
    }
    // Beyond ASCII nlohmann judges what is UTF-8, strictly, and writes it.
    try {
        out += Node(utf8).dump(-1, ' ', false, Node::error_handler_t::strict);
        return true;
    } catch (const Node::exception&) {
        return false;
    }
}

bool appendPretty(std::string& out, const Node& tree, int depth) {
    const std::size_t size = out.size();
    if (append(out, tree, static_cast<unsigned>(depth) * indentStep)) return true;
    out.resize(size);
    return false;
}

std::optional<std::string> writePretty(const Node& tree) {
    std::string out;
    if (!appendPretty(out, tree)) return std::nullopt;
    return out;
}

}  // namespace platform::json
