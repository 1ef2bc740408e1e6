// Drawing a view tree as lines of terminal text.
//
// Heights: a text field, a progress indicator, an image view and a box take
// one line each; a view with a height constraint takes constant / 14 lines
// (so a table row of 42 points is three lines); a table draws each row at
// its row height. Hidden views take no room. Every line that `render`
// returns is exactly `width` columns wide, each character counted at its
// width in Unicode's data (wide and emoji characters take two columns).
// Texts are made safe to print: control characters, bidirectional
// controls and broken UTF-8 show as "?", so no text can move the cursor,
// change the terminal or reorder the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/views.hpp"

namespace platform::views {

constexpr double kPointsPerLine = 14;

std::vector<std::string> render(View& root, int width);
// At most `height` lines. When the tree is taller, its last line says how
// many table rows have no line left on screen ("… 88 more"); blank rows
// are not counted, and with none left out the tree is only cut.
std::vector<std::string> render(View& root, int width, int height);

// The text as it may be printed: each control character (C0, DEL, C1,
// U+2028, U+2029, U+202A to U+202E, U+2066 to U+2069) and each piece of
// invalid UTF-8 replaced by "?".
std::string printable(std::string_view text);
// Columns the printable text takes.
int displayWidth(std::string_view printableText);
// The text fitted to exactly `width` columns: cut with "…" when too long,
// padded by the alignment when short.
std::string fit(std::string_view text, int width, Alignment alignment = Alignment::left);

}  // namespace platform::views
