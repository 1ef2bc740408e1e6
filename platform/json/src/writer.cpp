#include "platform/json.hpp"

#include <cmath>

namespace platform::json {
namespace {

// A number that is not finite, raw bytes, or the parser's "discarded"
// marker: the writer would put out text that is no JSON for them.
bool hasValueWithoutJsonForm(const Node& n) {
    if (n.is_number_float()) return !std::isfinite(n.get<double>());
    if (n.is_binary() || n.is_discarded()) return true;
    if (n.is_structured()) {
        for (const auto& e : n) {
            if (hasValueWithoutJsonForm(e)) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> writePretty(const Node& tree) {
    if (hasValueWithoutJsonForm(tree)) return std::nullopt;
    try {
        // Strict UTF-8 handling: an invalid string throws instead of being
        // silently replaced.
        return tree.dump(2, ' ', false, Node::error_handler_t::strict);
    } catch (const Node::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform::json
