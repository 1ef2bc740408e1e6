// Path helpers shared by the reply conversions and the download-event flow.
#pragma once

#include <string>
#include <string_view>

namespace linkwell_detail {

// The part after the last "/": all of it without a "/", "" when it ends in one.
inline std::string lastPathPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace linkwell_detail
