/*
 * Splits a URL into scheme, host, port and target. A first pass refuses bad characters and
 * escapes; then each part is cut from the front of one view, in order, so every step relies on the
 * ones before it. Parts that are absent stay empty, which lets relative references through.
 */
#include <cctype>
#include <cstring>

#include "platform/text.hpp"
#include "platform/websocket.hpp"

namespace platform::websocket {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters allowed anywhere in a URI reference, besides "%" escapes.
bool isUriChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    // strchr also matches the terminating zero, so a zero byte has to be refused separately.
    return std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr && c != '\0';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie within the text: "%4" at the end is refused.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            i += 2;
        } else if (!isUriChar(c)) {
            return std::nullopt;
        }
    }

    Url url;
    std::string_view rest = text;
    // A scheme: a letter, then letters, digits, "+", "-", "." up to ":".
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        bool scheme = true;
        for (std::size_t i = 1; i < colon; ++i) {
            const char c = rest[i];
            // In "a/b:c" the slash rules out a scheme, and the whole text becomes the target.
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') scheme = false;
        }
        if (scheme) {
            url.scheme = lower(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // User information is dropped up to the last '@': "name@host:80" leaves "host:80".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view portText;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // "[::1]:8080" gives the host "::1" and the port text "8080"; the colons inside the
            // brackets are not taken for the port's.
            url.host = std::string(authority.substr(1, close - 1));
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            const auto portColon = authority.rfind(':');
            url.host = std::string(authority.substr(0, portColon));
            if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
        }
        if (url.host.find_first_of("[]") != std::string::npos) return std::nullopt;
        // An empty port, as in "host:", counts as none given.
        if (!portText.empty()) {
            // Five digits are enough for 65535, and the limit keeps the number small before it is
            // converted.
            if (portText.size() > 5) return std::nullopt;
            const auto value = text::decimalInteger(portText, text::Sign::refused);
            if (!value || *value > 65535) return std::nullopt;
            url.port = static_cast<std::uint16_t>(*value);
        }
    }
    // The fragment is not sent.
    rest = rest.substr(0, rest.find('#'));
    const bool rooted = !rest.empty() && rest.front() != '?';
    // A target must start with a path: "?q=1" becomes "/?q=1" and an empty one "/".
    url.target = rooted ? std::string(rest) : "/" + std::string(rest);
    return url;
}

}  // namespace platform::websocket
