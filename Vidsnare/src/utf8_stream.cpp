#include "utf8_stream.hpp"

#include "platform/utf8.hpp"

namespace vidsnare::detail {

void Utf8Stream::decode(std::string_view bytes, std::string& text) {
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_ + std::string(bytes);
        bytes = joined;
        pending_.clear();
    }
    // The read may end inside a character: keep its first bytes for the next.
    const std::size_t tail = platform::utf8::incompleteTail(bytes);
    pending_.assign(bytes.substr(bytes.size() - tail));
    bytes.remove_suffix(tail);
    // A piece that is not a character holds no byte that could start one, so
    // dropping it is dropping each of its bytes alone.
    while (!bytes.empty()) {
        const platform::utf8::Char c = platform::utf8::read(bytes);
        if (c.valid) text.append(bytes.substr(0, c.length));
        bytes.remove_prefix(c.length);
    }
}

}  // namespace vidsnare::detail
