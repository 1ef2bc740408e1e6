#include "output.hpp"

namespace vidsnare::detail {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
        pieces.push_back(text.substr(start, nl - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string cleanOutput(std::string_view output) {
    if (output.find(kCleanOutputMarker) == std::string_view::npos) return std::string(output);
    const auto pieces = splitLines(output);
    std::string kept;
    for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
        kept += pieces[i];
        kept += '\n';
    }
    return kept;
}

std::optional<std::string> lastCompleteLine(std::string_view output) {
    const auto pieces = splitLines(output);
    if (pieces.size() < 2) return std::nullopt;
    return std::string(pieces[pieces.size() - 2]);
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
