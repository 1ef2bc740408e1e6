// Texts from the network (download titles) drawn in the terminal: whatever
// the bytes, the drawn line is exactly as wide as asked, valid UTF-8, and
// holds no control character that could move the cursor or change the
// terminal. Input: one byte of width, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/terminal.hpp"

namespace {

// Aborts unless the text is valid UTF-8 without C0, DEL or C1 controls.
void checkSafe(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) std::abort();
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) std::abort();
        std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c >> 6) != 0x2) std::abort();
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp >= 0x80 && cp < 0xA0) std::abort();
        i += len;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int width = data[0] % 90;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string safe = platform::views::printable(text);
    checkSafe(safe);
    for (auto align : {platform::views::Alignment::left, platform::views::Alignment::right}) {
        const std::string line = platform::views::fit(text, width, align);
        checkSafe(line);
        if (platform::views::displayWidth(line) != width) std::abort();
    }

    platform::views::View row;
    row.layout = platform::views::Layout::horizontal;
    auto title = std::make_shared<platform::views::TextField>(std::string(text));
    row.addSubview(title);
    auto mark = std::make_shared<platform::views::TextField>(std::string(text));
    mark->fixedWidth = 4;
    row.addSubview(mark);
    for (const auto& line : platform::views::render(row, width + 1)) {
        checkSafe(line);
        if (platform::views::displayWidth(line) != width + 1) std::abort();
    }
    return 0;
}
