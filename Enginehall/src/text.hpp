// Byte strings from aria2 to host texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace enginehall_detail {

// The bytes up to the first zero byte, when they are valid UTF-8 (no
// overlong forms, no surrogates, nothing above U+10FFFF); none otherwise.
std::optional<std::string> textFromBytes(std::string_view bytes);

// Lowercase hexadecimal, two digits per byte.
std::string hexFromBytes(std::string_view bytes);

}  // namespace enginehall_detail
