/*
 * Draws a view tree by recursion. renderView drops hidden views, lets renderContent choose the
 * drawing by the view's dynamic type, and then applies the height constraint; containers come back
 * to renderView through renderChildren, and table rows through renderTable. Widths are handed down
 * from parent to child, while heights result from the number of lines that come back. Text passes
 * through fit, which cleans it with printable before measuring, so the column arithmetic works on
 * valid UTF-8 only.
 */
#include "platform/terminal.hpp"

#include <algorithm>
#include <cmath>

namespace platform::views {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when broken.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the length: 0xE2 starts with 1110, so three bytes. A
    // stray continuation byte or 0xF8 and above gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    // Drops the length bits; each following byte then adds six bits. For C3 A9, 0x03 shifted by
    // six plus 0x29 gives 0xE9.
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c >> 6) != 0x2) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. It rejects overlong forms: C0
    // AF decodes to 0x2F, below the 0x80 required for two bytes. Surrogates and values above
    // 0x10FFFF are refused too.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Columns for one code point: 0 for combining marks, zero-width characters and the variation
// selector, 2 for the wide ranges, otherwise 1. All padding and cutting relies on this, so a wrong
// range shifts whatever is drawn to the right.
int widthOf(char32_t cp) {
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) || cp == 0xFE0F) return 0;
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                      (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

// Walks printable text character by character: f(bytes, width).
template <class F>
void eachChar(std::string_view text, F f) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = decode(text, i, cp);
        // A broken byte counts as one character, so the loop always advances. Its width is fixed
        // at 1 below because decode may have left a partial value in cp.
        if (len == 0) len = 1;
        f(text.substr(i, len), len == 1 && static_cast<unsigned char>(text[i]) >= 0x80 ? 1 : widthOf(cp));
        i += len;
    }
}

// A negative width must become 0 before the cast, or it would turn into a huge size.
std::string blank(int width) { return std::string(static_cast<std::size_t>(std::max(width, 0)), ' '); }

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Cuts or pads at the bottom, so the first lines stay in place.
void fitHeight(std::vector<std::string>& lines, std::size_t height, int width) {
    lines.resize(std::min(lines.size(), height));
    while (lines.size() < height) lines.push_back(blank(width));
}

// Rounds to the nearest line: 42 points give 3, 20 give 1, 21 give 2 and 6 give 0. Non-finite
// values are caught first because lround has no defined result for them.
std::size_t linesFor(double points) {
    return points <= 0 || !std::isfinite(points) ? 0 : static_cast<std::size_t>(std::lround(points / kPointsPerLine));
}

std::vector<std::string> renderView(View& view, int width);

std::vector<std::string> renderChildren(View& view, int width) {
    std::vector<std::shared_ptr<View>> shown;
    for (const auto& child : view.subviews()) {
        // Filtering first means a hidden child costs neither a gap nor a share of the width in the
        // horizontal layout.
        if (child && !child->isHidden()) shown.push_back(child);
    }
    std::vector<std::string> out;
    switch (view.layout) {
    case Layout::vertical:
        for (const auto& child : shown) {
            auto lines = renderView(*child, width);
            out.insert(out.end(), lines.begin(), lines.end());
        }
        break;
    case Layout::overlay:
        // Centred in the height the view is given, when it has one.
        if (view.heightConstraint) fitHeight(out, linesFor(view.heightConstraint->constant()), width);
        for (const auto& child : shown) {
            auto lines = renderView(*child, width);
            // A taller child extends the area downwards; children already drawn are not centred
            // again.
            if (lines.size() > out.size()) fitHeight(out, lines.size(), width);
            // With 3 lines available and a child of 1, top is 1. The copy replaces whole lines, so
            // blanks in a later child also cover what lies beneath.
            const std::size_t top = (out.size() - lines.size()) / 2;
            std::copy(lines.begin(), lines.end(), out.begin() + static_cast<std::ptrdiff_t>(top));
        }
        break;
    case Layout::horizontal: {
        // Fixed widths first, then the flexible views share what is left;
        // one blank column between neighbours.
        int free = width - std::max(0, static_cast<int>(shown.size()) - 1);
        int flexible = 0;
        std::vector<int> widths;
        for (const auto& child : shown) {
            // A fixed width is limited to what is left. At width 10, two children asking for 8
            // have 9 columns after the gap and get 8 and 1.
            const int w = child->fixedWidth > 0 ? std::min(child->fixedWidth, std::max(free, 0)) : 0;
            free -= w;
            flexible += child->fixedWidth > 0 ? 0 : 1;
            widths.push_back(w);
        }
        for (std::size_t i = 0, n = 0; i < shown.size(); ++i) {
            if (shown[i]->fixedWidth > 0) continue;
            // The first flexible views take the remainder: 10 free columns for three views become
            // 4, 3 and 3. The division is reached only for a flexible child, so flexible is at
            // least 1 here.
            const int share = std::max(free, 0) / flexible + (static_cast<int>(n++) < std::max(free, 0) % flexible);
            widths[i] = share;
        }
        std::vector<std::vector<std::string>> columns;
        std::size_t height = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            columns.push_back(renderView(*shown[i], widths[i]));
            height = std::max(height, columns.back().size());
        }
        for (std::size_t line = 0; line < height; ++line) {
            std::string row;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0) row += ' ';
                // A column that has run out of lines is filled with blanks to keep its right-hand
                // neighbours aligned.
                row += line < columns[i].size() ? columns[i][line] : blank(widths[i]);
            }
            // Pads the row when no flexible child took the free columns, and cuts it when the gaps
            // alone exceed the width.
            out.push_back(fit(row, width));
        }
        break;
    }
    }
    return out;
}

std::vector<std::string> renderTable(TableView& table, int width) {
    // At least one line per row, which also keeps lines.back() valid for the grid.
    const std::size_t rowLines = std::max<std::size_t>(1, linesFor(table.rowHeight()));
    const bool grid = (table.gridStyleMask() & TableViewSolidHorizontalGridLineMask) != 0;
    std::vector<std::string> out;
    const std::int64_t rows = table.numberOfRows();
    for (std::int64_t row = 0; row < rows; ++row) {
        std::vector<std::string> lines;
        // A row that is hidden or has no view still takes its full height as blanks. The count was
        // read before the loop, so if the delegate reloads to fewer rows, the rest come back null
        // and are drawn this way.
        if (auto view = table.view(0, row, true); view && !view->isHidden()) lines = renderView(*view, width);
        fitHeight(lines, rowLines, width);
        // The rule replaces the row's last line instead of adding one, so a 42 point row has two
        // lines of content and one rule.
        if (grid) lines.back() = repeat("─", width);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

std::vector<std::string> renderContent(View& view, int width) {
    if (auto* text = dynamic_cast<TextField*>(&view)) return {fit(text->stringValue(), width, text->alignment())};
    if (auto* bar = dynamic_cast<ProgressIndicator*>(&view)) {
        // Two brackets and at least one cell need three columns.
        if (width < 3) return {blank(width)};
        const double span = bar->maxValue() - bar->minValue();
        double share = span > 0 ? (bar->doubleValue() - bar->minValue()) / span : 0;
        // A NaN would pass through clamp, so it is turned into 0 first. With value 37 and width
        // 12, the inner width is 10, 3.7 rounds to 4, and "[####......]" is drawn.
        share = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0;
        const int inner = width - 2;
        const int filled = static_cast<int>(std::lround(share * inner));
        return {"[" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(inner - filled), '.') + "]"};
    }
    if (auto* image = dynamic_cast<ImageView*>(&view)) return {fit(image->image() ? image->image()->glyph : "", width)};
    if (dynamic_cast<Box*>(&view) != nullptr) return {repeat("─", width)};
    if (auto* table = dynamic_cast<TableView*>(&view)) return renderTable(*table, width);
    if (auto* scroll = dynamic_cast<ScrollView*>(&view)) {
        // A missing or hidden document adds no lines, but the scroll view's own subviews are still
        // drawn below.
        auto lines = scroll->documentView() && !scroll->documentView()->isHidden()
                         ? renderView(*scroll->documentView(), width)
                         : std::vector<std::string>{};
        auto rest = renderChildren(view, width);
        lines.insert(lines.end(), rest.begin(), rest.end());
        return lines;
    }
    return renderChildren(view, width);
}

std::vector<std::string> renderView(View& view, int width) {
    if (view.isHidden()) return {};
    auto lines = renderContent(view, width);
    // Comes last, so the constraint overrides the natural height, including that of an overlay
    // which grew for a tall child.
    if (view.heightConstraint) fitHeight(lines, linesFor(view.heightConstraint->constant()), width);
    return lines;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = decode(text, i, cp);
        // A line break would split a line and an escape could start a terminal command, so
        // "ESC[2J" comes out as "?[2J".
        if (len == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
            out += '?';
            // Skips a single byte after a failed decode, so valid text behind it survives; a
            // cut-off E2 94 gives two "?".
            i += len == 0 ? 1 : len;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

int displayWidth(std::string_view printableText) {
    int width = 0;
    eachChar(printableText, [&](std::string_view, int w) { width += w; });
    return width;
}

std::string fit(std::string_view text, int width, Alignment alignment) {
    if (width <= 0) return {};
    const std::string safe = printable(text);
    const int have = displayWidth(safe);
    if (have > width) {
        std::string out;
        int used = 0;
        eachChar(safe, [&](std::string_view bytes, int w) {
            // One column is kept for the ellipsis. Fitting "日本語" to 4 columns takes only the first
            // character, since a second would reach 4 and pass the limit of 3; one blank then
            // fills the line.
            if (used + w > width - 1) {
                // The marker also stops zero-width characters, which could otherwise attach to the
                // wrong base character.
                used = width;  // stop taking characters
                return;
            }
            out.append(bytes);
            used += w;
        });
        // Measured again because used may now hold the stop marker.
        const int taken = displayWidth(out);
        return out + "…" + blank(width - 1 - taken);
    }
    const int pad = width - have;
    // Centring puts the odd column on the right: 5 spare columns become 2 before and 3 after.
    const int before = alignment == Alignment::right ? pad : alignment == Alignment::center ? pad / 2 : 0;
    return blank(before) + safe + blank(pad - before);
}

std::vector<std::string> render(View& root, int width) {
    // Drawing makes table rows on demand; that is not a change to report.
    QuietChanges quiet;
    return renderView(root, std::max(width, 1));
}

}  // namespace platform::views
