#include "platform/json.hpp"

#include <cmath>

namespace platform::json {
namespace {

bool hasNonFiniteNumber(const Node& n) {
    if (n.is_number_float()) return !std::isfinite(n.get<double>());
    if (n.is_structured()) {
        for (const auto& e : n) {
            if (hasNonFiniteNumber(e)) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> writePretty(const Node& tree) {
    if (hasNonFiniteNumber(tree)) return std::nullopt;
    try {
        // Strict UTF-8 handling: an invalid string throws instead of being
        // silently replaced.
        return tree.dump(2, ' ', false, Node::error_handler_t::strict);
    } catch (const Node::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform::json
