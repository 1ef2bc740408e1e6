#include "platform/json.hpp"

#include <limits>

#include "platform/text.hpp"

namespace platform::json {
namespace {

const Node& nullNode() {
    static const Node null;
    return null;
}

}  // namespace

Value::Value() noexcept : node_(&nullNode()) {}

Value::Value(Node tree) {
    auto doc = std::make_shared<const Node>(std::move(tree));
    node_ = doc.get();
    doc_ = std::move(doc);
}

Value Value::child(const Node* node) const noexcept {
    if (node == nullptr) return Value();
    return Value(doc_, node);
}

Value Value::operator[](std::string_view name) const {
    if (!node_->is_object()) return Value();
    const auto& obj = node_->get_ref<const Node::object_t&>();
    auto it = obj.find(name);
    return it == obj.end() ? Value() : child(&it->second);
}

Value Value::operator[](std::size_t index) const {
    if (!node_->is_array() || index >= node_->size()) return Value();
    return child(&(*node_)[index]);
}

Value Value::operator[](int index) const {
    if (index < 0) return Value();
    return (*this)[static_cast<std::size_t>(index)];
}

std::optional<std::string> Value::optionalString() const {
    if (!node_->is_string()) return std::nullopt;
    return node_->get_ref<const std::string&>();
}

std::string Value::stringValue() const {
    if (!node_->is_string()) return {};
    return node_->get_ref<const std::string&>();
}

std::optional<std::int64_t> Value::optionalInt() const {
    if (node_->is_number_unsigned()) {
        const auto u = node_->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (node_->is_number_integer()) return node_->get<std::int64_t>();
    return std::nullopt;
}

std::int64_t Value::intValue() const {
    if (node_->is_string()) return text::decimalInteger(node_->get_ref<const std::string&>(), text::Sign::refused).value_or(0);
    return optionalInt().value_or(0);
}

std::optional<std::vector<Value>> Value::optionalArray() const {
    if (!node_->is_array()) return std::nullopt;
    std::vector<Value> out;
    out.reserve(node_->size());
    for (const auto& e : *node_) out.push_back(child(&e));
    return out;
}

std::vector<std::pair<std::string, Value>> Value::members() const {
    std::vector<std::pair<std::string, Value>> out;
    if (!node_->is_object()) return out;
    out.reserve(node_->size());
    for (const auto& [k, v] : node_->items()) out.emplace_back(k, child(&v));
    return out;
}

bool operator==(const Value& a, const Value& b) noexcept {
    return *a.node_ == *b.node_;
}

ParseResult parse(std::string_view utf8) {
    Node tree;
    try {
        tree = Node::parse(utf8.begin(), utf8.end());
    } catch (const Node::exception& e) {
        return ParseResult::failure(e.what());
    }
    if (!tree.is_object() && !tree.is_array()) {
        return ParseResult::failure(std::string("[json.exception.type_error] top-level value is ") +
                                    tree.type_name() + ", not an object or an array");
    }
    return ParseResult::success(Value(std::move(tree)));
}

}  // namespace platform::json
