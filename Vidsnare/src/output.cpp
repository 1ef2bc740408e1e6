#include "output.hpp"

namespace vidsnare::detail {

namespace {

// The position of the newline before the one at `end` (npos for none).
std::size_t newlineBefore(std::string_view text, std::size_t end) {
    return end == 0 || end == std::string_view::npos ? std::string_view::npos : text.rfind('\n', end - 1);
}

}  // namespace

// Both below split the output at every "\n" into pieces, as if into a list,
// without building it: output may be large and hold many lines.

std::string cleanOutput(std::string_view output) {
    if (output.find(kCleanOutputMarker) == std::string_view::npos) return std::string(output);
    // Dropping the last two pieces keeps everything up to and including the
    // second-to-last newline; with fewer than two newlines nothing is left.
    const auto cut = newlineBefore(output, output.rfind('\n'));
    return cut == std::string_view::npos ? std::string() : std::string(output.substr(0, cut + 1));
}

std::optional<std::string> lastCompleteLine(std::string_view output) {
    // The piece before the last one: from after the second-to-last newline
    // (or the start) up to the last newline.
    const auto end = output.rfind('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const auto before = newlineBefore(output, end);
    const auto start = before == std::string_view::npos ? 0 : before + 1;
    return std::string(output.substr(start, end - start));
}

std::optional<std::string> shellQuoted(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";  // close, an escaped quote, reopen
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

}  // namespace vidsnare::detail
