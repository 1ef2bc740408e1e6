// Plain descriptor I/O shared by the platform's stand-ins and programs.
#pragma once

#include <string_view>

namespace platform::io {

// Writes all of `bytes` to `fd`, going on after short writes and
// interrupted calls. False (errno set) when a write fails before the end,
// a would-block on a non-blocking descriptor included: the caller learns
// that only part of the bytes, perhaps none, went out.
bool writeAll(int fd, std::string_view bytes) noexcept;

}  // namespace platform::io
