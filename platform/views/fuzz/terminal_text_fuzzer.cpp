// Texts from the network (download titles) drawn in the terminal: whatever
// the bytes, the drawn line is exactly as wide as asked, valid UTF-8, and
// holds no control character that could move the cursor, change the
// terminal or reorder the line. Input: one byte of width, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/terminal.hpp"
#include "platform/utf8.hpp"

namespace {

// Aborts unless the text is valid UTF-8 without C0, DEL, C1 or
// bidirectional controls.
void checkSafe(std::string_view s) {
    for (std::string_view rest = s; !rest.empty();) {
        const auto c = platform::utf8::read(rest);
        if (!c.valid) std::abort();
        const char32_t cp = c.codePoint;
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) std::abort();
        if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) std::abort();
        rest.remove_prefix(c.length);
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
