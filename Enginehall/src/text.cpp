/*
 * Turns aria2's bytes into host text, as checked UTF-8 or as hexadecimal.
 */
#include "text.hpp"

#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace enginehall_detail {

std::optional<std::string> textFromBytes(std::string_view bytes) {
    // Cut before the check, so bytes after the zero cannot make the text invalid; a leading zero
    // byte gives an empty text, not none.
    if (auto zero = bytes.find('\0'); zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
    }
    if (!platform::utf8::isValid(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::string hexFromBytes(std::string_view bytes) { return platform::text::hex(bytes); }

}  // namespace enginehall_detail
