// Drawing a view tree as lines of terminal text.
//
// Heights: a text field, a progress indicator, an image view and a box take
// one line each; a view with a height constraint takes constant / 14 lines
// (so a table row of 42 points is three lines); a table draws each row at
// its row height. Hidden views take no room. Every line that `render`
// returns is exactly `width` columns wide. Texts are made safe to print:
// control characters and broken UTF-8 show as "?", so no text can move
// the cursor or change the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/views.hpp"

namespace platform::views {

constexpr double kPointsPerLine = 14;

std::vector<std::string> render(View& root, int width);

// The text as it may be printed (control characters and invalid UTF-8
// replaced by "?").
std::string printable(std::string_view text);
// Columns the printable text takes (East Asian wide characters take two).
int displayWidth(std::string_view printableText);
// The text fitted to exactly `width` columns: cut with "…" when too long,
// padded by the alignment when short.
std::string fit(std::string_view text, int width, Alignment alignment = Alignment::left);

}  // namespace platform::views
