/*
 * Draws a view tree by recursion: renderView asks renderContent for a view's lines, which draws
 * leaf views itself and hands containers to renderChildren or renderTable, and these call
 * renderView again for each visible child. Lines travel upwards as Line values tagged with the
 * table row they show, and the height-limited render needs those tags to count the rows it drops.
 * Text from views goes through fit, which cleans it with printable before measuring it, since
 * widths hold only for cleaned text.
 */
#include "platform/terminal.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "platform/utf8.hpp"

namespace platform::views {
namespace {

namespace utf8 = platform::utf8;

// Walks printable text character by character: f(bytes, columns).
template <class F>
void eachChar(std::string_view text, F f) {
    // Ends because read() reports a length of at least 1 for non-empty input, even for broken
    // bytes. Such a piece counts one column, the width of the "?" that printable() puts in its
    // place.
    for (std::string_view rest = text; !rest.empty();) {
        const utf8::Char c = utf8::read(rest);
        f(rest.substr(0, c.length), c.valid ? utf8::columns(c.codePoint) : 1);
        rest.remove_prefix(c.length);
    }
}

// Characters that would change the terminal or the order of what follows:
// C0 and C1 controls, DEL, the line and paragraph separators, and the
// bidirectional embeddings, overrides and isolates.
bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// A negative width must become 0 before the cast, or it would turn into a huge unsigned length.
std::string blank(int width) { return std::string(static_cast<std::size_t>(std::max(width, 0)), ' '); }

// Counts pieces, not bytes: "─" is three bytes but one column, so `width` repeats fill `width`
// columns.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// One drawn line, and the table row it belongs to when it shows one.
struct Line {
    std::string text;
    // Serves only as an identity, compared and never followed; row numbers alone would clash
    // between two tables.
    const TableView* table = nullptr;
    std::int64_t row = -1;
};
using Lines = std::vector<Line>;

// Cuts or pads at the bottom. The resize can only shrink, so no line with empty text slips in; the
// padding is full width and belongs to no row.
void fitHeight(Lines& lines, std::size_t height, int width) {
    lines.resize(std::min(lines.size(), height));
    while (lines.size() < height) lines.push_back({blank(width)});
}

// Rounds to the nearest line, halves upwards: 17 points give 1 line, 21 give 2, 6 give 0.
std::size_t linesFor(double points) {
    return points <= 0 || !std::isfinite(points) ? 0 : static_cast<std::size_t>(std::lround(points / kPointsPerLine));
}

Lines renderView(View& view, int width);

void append(Lines& out, Lines lines) {
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

Lines renderChildren(View& view, int width) {
    // Filtered before any layout, so that a hidden child costs neither a gap nor a share of the
    // width.
    std::vector<std::shared_ptr<View>> shown;
    for (const auto& child : view.subviews()) {
        if (child && !child->isHidden()) shown.push_back(child);
    }
    Lines out;
    switch (view.layout) {
    case Layout::vertical:
        for (const auto& child : shown) append(out, renderView(*child, width));
        break;
    case Layout::overlay:
        // Centred in the height the view is given, when it has one. A line
        // drawn over a table row still counts as that row's.
        if (view.heightConstraint) fitHeight(out, linesFor(view.heightConstraint->constant()), width);
        for (const auto& child : shown) {
            auto lines = renderView(*child, width);
            if (lines.size() > out.size()) fitHeight(out, lines.size(), width);
            // An odd spare line goes below: 2 lines over 5 start at (5 - 2) / 2 = 1. A child
            // taller than the given height has grown `out` just before, and renderView cuts the
            // result back afterwards.
            const std::size_t top = (out.size() - lines.size()) / 2;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                Line& under = out[top + i];
                if (lines[i].table == nullptr) {
                    under.text = std::move(lines[i].text);
                } else {
                    under = std::move(lines[i]);
                }
            }
        }
        break;
    case Layout::horizontal: {
        // Fixed widths first, then the flexible views share what is left;
        // one blank column between neighbours.
        int free = width - std::max(0, static_cast<int>(shown.size()) - 1);
        int flexible = 0;
        std::vector<int> widths;
        for (const auto& child : shown) {
            // Fixed widths are granted in order while room lasts: with 5 columns free, two
            // children asking for 4 get 4 and 1.
            const int w = child->fixedWidth > 0 ? std::min(child->fixedWidth, std::max(free, 0)) : 0;
            free -= w;
            flexible += child->fixedWidth > 0 ? 0 : 1;
            widths.push_back(w);
        }
        for (std::size_t i = 0, n = 0; i < shown.size(); ++i) {
            if (shown[i]->fixedWidth > 0) continue;
            // Columns that don't divide evenly go to the first flexible children: 15 free for two
            // gives 8 and 7. `n` counts flexible children only, and reaching this line means there
            // is at least one, so the divisor is not zero.
            const int share = std::max(free, 0) / flexible + (static_cast<int>(n++) < std::max(free, 0) % flexible);
            widths[i] = share;
        }
        std::vector<Lines> columns;
        std::size_t height = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            columns.push_back(renderView(*shown[i], widths[i]));
            height = std::max(height, columns.back().size());
        }
        for (std::size_t line = 0; line < height; ++line) {
            Line row;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0) row.text += ' ';
                // A shorter column is filled with blanks so that the columns to its right stay in
                // place.
                if (line >= columns[i].size()) {
                    row.text += blank(widths[i]);
                    continue;
                }
                const Line& piece = columns[i][line];
                row.text += piece.text;
                // A line can name one row only; the leftmost column that shows a row decides.
                if (row.table == nullptr) {
                    row.table = piece.table;
                    row.row = piece.row;
                }
            }
            // Pads when all children are fixed and narrower than the view, and cuts when the gaps
            // alone exceed the width, as with four children in 2 columns.
            row.text = fit(row.text, width);
            out.push_back(std::move(row));
        }
        break;
    }
    }
    return out;
}

bool isBlank(const Lines& lines) {
    return std::all_of(lines.begin(), lines.end(),
                       [](const Line& l) { return l.text.find_first_not_of(' ') == std::string::npos; });
}

// Rows with nothing in them (the blank rows of an empty list) belong to no
// row: they are not counted among the rows left out.
Lines renderTable(TableView& table, int width) {
    // At least one line even for a tiny row height; the grid code below relies on lines.back()
    // existing.
    const std::size_t rowLines = std::max<std::size_t>(1, linesFor(table.rowHeight()));
    const bool grid = (table.gridStyleMask() & TableViewSolidHorizontalGridLineMask) != 0;
    Lines out;
    const std::int64_t rows = table.numberOfRows();
    for (std::int64_t row = 0; row < rows; ++row) {
        Lines lines;
        if (auto view = table.view(0, row, true); view && !view->isHidden()) lines = renderView(*view, width);
        fitHeight(lines, rowLines, width);
        // Has to be decided before the grid is drawn, because the "─" characters would make an
        // empty row look filled. The grid replaces the row's last line, so the row height stays
        // the same.
        const bool shows = !isBlank(lines);
        if (grid) lines.back().text = repeat("─", width);
        // Overwrites tags set deeper down: lines of a table nested in this row count as this outer
        // row.
        for (auto& line : lines) {
            line.table = shows ? &table : nullptr;
            line.row = shows ? row : -1;
        }
        append(out, std::move(lines));
    }
    return out;
}

// Picks the drawing by dynamic type. Leaf types return without drawing their subviews; a type with
// no branch here is drawn as its children alone.
Lines renderContent(View& view, int width) {
    if (auto* text = dynamic_cast<TextField*>(&view)) return {{fit(text->stringValue(), width, text->alignment())}};
    if (auto* bar = dynamic_cast<ProgressIndicator*>(&view)) {
        if (width < 3) return {{blank(width)}};
        const double span = bar->maxValue() - bar->minValue();
        double share = span > 0 ? (bar->doubleValue() - bar->minValue()) / span : 0;
        // NaN passes through clamp unchanged and has no meaningful rounding, so non-finite shares
        // become 0 first. A value of 25 at width 12 fills lround(0.25 * 10) = 3 of the 10 inner
        // cells.
        share = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0;
        const int inner = width - 2;
        const int filled = static_cast<int>(std::lround(share * inner));
        return {{"[" + std::string(static_cast<std::size_t>(filled), '#') +
                 std::string(static_cast<std::size_t>(inner - filled), '.') + "]"}};
    }
    if (auto* image = dynamic_cast<ImageView*>(&view)) return {{fit(image->image() ? image->image()->glyph : "", width)}};
    if (dynamic_cast<Box*>(&view) != nullptr) return {{repeat("─", width)}};
    if (auto* table = dynamic_cast<TableView*>(&view)) return renderTable(*table, width);
    if (auto* scroll = dynamic_cast<ScrollView*>(&view)) {
        // The document is drawn in full, with no scroll offset; only a height constraint or the
        // height given to render() shortens it.
        Lines lines;
        if (scroll->documentView() && !scroll->documentView()->isHidden()) lines = renderView(*scroll->documentView(), width);
        append(lines, renderChildren(view, width));
        return lines;
    }
    return renderChildren(view, width);
}

Lines renderView(View& view, int width) {
    if (view.isHidden()) return {};
    auto lines = renderContent(view, width);
    if (view.heightConstraint) fitHeight(lines, linesFor(view.heightConstraint->constant()), width);
    return lines;
}

// The table rows that have lines in `cut` and none in `kept`.
std::size_t rowsLeftOut(const Lines& kept, const Lines& cut) {
    // A row with even one line kept counts as shown, and the sets count a row of several lines
    // once.
    std::set<std::pair<const TableView*, std::int64_t>> shown;
    for (const auto& line : kept) {
        if (line.table != nullptr) shown.emplace(line.table, line.row);
    }
    std::set<std::pair<const TableView*, std::int64_t>> hidden;
    for (const auto& line : cut) {
        if (line.table != nullptr && shown.count({line.table, line.row}) == 0) hidden.emplace(line.table, line.row);
    }
    return hidden.size();
}

std::vector<std::string> texts(Lines lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (auto& line : lines) out.push_back(std::move(line.text));
    return out;
}

Lines renderRoot(View& root, int width) {
    // Drawing makes table rows on demand; that is not a change to report.
    QuietChanges quiet;
    return renderView(root, std::max(width, 1));
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    // Enough for the result, since each "?" replaces at least one byte. A broken piece of several
    // bytes yields a single "?".
    out.reserve(text.size());
    for (std::string_view rest = text; !rest.empty();) {
        const utf8::Char c = utf8::read(rest);
        if (c.valid && !isControl(c.codePoint))
            out.append(rest.substr(0, c.length));
        else
            out += '?';
        rest.remove_prefix(c.length);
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
            // One column is reserved for "…". Setting `used` to the full width also refuses later
            // zero-width marks, which would otherwise attach to the wrong character.
            if (used + w > width - 1) {
                used = width;  // stop taking characters
                return;
            }
            out.append(bytes);
            used += w;
        });
        // Measured afresh because `used` no longer holds the real width. Three two-column
        // characters fitted to 4 keep one, then "…" and one blank: 2 + 1 + 1.
        const int taken = displayWidth(out);
        return out + "…" + blank(width - 1 - taken);
    }
    const int pad = width - have;
    const int before = alignment == Alignment::right ? pad : alignment == Alignment::center ? pad / 2 : 0;
    return blank(before) + safe + blank(pad - before);
}

std::vector<std::string> render(View& root, int width) { return texts(renderRoot(root, width)); }

std::vector<std::string> render(View& root, int width, int height) {
    Lines lines = renderRoot(root, width);
    if (height <= 0) return {};
    if (lines.size() <= static_cast<std::size_t>(height)) return texts(std::move(lines));
    // The cut starts one line early, as the notice takes the last place: 100 one-line rows at
    // height 13 keep 12 and report 88. If no row is lost, cut.front() returns to that place; it
    // exists because there are more lines than `height`.
    Lines cut(std::make_move_iterator(lines.begin() + height - 1), std::make_move_iterator(lines.end()));
    lines.resize(static_cast<std::size_t>(height - 1));
    const std::size_t more = rowsLeftOut(lines, cut);
    lines.push_back(more > 0 ? Line{fit("… " + std::to_string(more) + " more", std::max(width, 1))} : std::move(cut.front()));
    return texts(std::move(lines));
}

}  // namespace platform::views
