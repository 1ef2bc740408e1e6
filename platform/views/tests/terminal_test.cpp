/*
 * Checks how text is fitted to terminal columns and how trees of views are drawn as lines, by
 * comparing exact strings. The text cases call the fitting functions directly; the drawing cases
 * build a tree, render it at a width (and sometimes a height) and compare the lines. Widths count
 * columns, not bytes. Rows are served to tables by local objects passed by address, so each is
 * declared before the table that uses it and outlives it.
 */
#include "platform/terminal.hpp"

#include <gtest/gtest.h>

using namespace platform::views;

TEST(TerminalText, FitsPrintableTextToTheWidth) {
    struct Case { const char* text; int width; Alignment align; const char* out; };
    // The ellipsis needs a column of its own. "日本語" takes six: at width 5 two characters (4) and
    // the ellipsis fit exactly, while at 4 only one character (2) fits before it and a space fills
    // the last column. Centring "abc" in 6 leaves three spare columns, the odd one on the right.
    const Case cases[] = {
        {"abc", 5, Alignment::left, "abc  "},
        {"abc", 5, Alignment::right, "  abc"},
        {"abc", 6, Alignment::center, " abc  "},
        {"abcdef", 4, Alignment::left, "abc…"},
        {"abc", 0, Alignment::left, ""},
        {"\x1b[2Jbad\x07", 9, Alignment::left, "?[2Jbad? "},
        {"a\xff\xfe" "b", 4, Alignment::left, "a??b"},
        {"\xc2\x9b" "31m", 4, Alignment::left, "?31m"},  // C1 control sequence introducer
        {"日本語", 6, Alignment::left, "日本語"},
        {"日本語", 5, Alignment::left, "日本…"},
        {"日本語", 4, Alignment::left, "日… "},
        // Widths from Unicode's data: emoji take two columns.
        {"🚀⚡🚀⚡", 8, Alignment::left, "🚀⚡🚀⚡"},
        {"🚀⚡🚀⚡", 7, Alignment::left, "🚀⚡🚀…"},
        {"🚀⚡🚀⚡", 6, Alignment::left, "🚀⚡… "},
        {"e\u0301t\u00e9", 4, Alignment::left, "e\u0301t\u00e9 "},  // a combining mark takes none
        // A cut-off character is one piece of broken UTF-8.
        {"\xe2\x82" "A", 3, Alignment::left, "?A "},
        // Bidirectional controls cannot reorder what follows.
        {"a\u202Eb", 3, Alignment::left, "a?b"},
    };
    for (const auto& c : cases) {
        const std::string out = fit(c.text, c.width, c.align);
        EXPECT_EQ(out, c.out) << c.text;
        // The string comparison cannot tell whether the expected text really fills the columns, so
        // the width is measured as well.
        EXPECT_EQ(displayWidth(out), c.width) << c.text;
    }
}

TEST(TerminalText, EveryBidirectionalControlShowsAsAQuestionMark) {
    // Each control is three bytes of UTF-8 but must give a single question mark.
    for (const char* control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068",
                                "\u2069"}) {
        EXPECT_EQ(printable(std::string("abc") + control + "def"), "abc?def") << control;
    }
    // Neighbours of those ranges are ordinary text.
    EXPECT_EQ(printable("\u2029\u202F\u2065\u206A"), "?\u202F\u2065\u206A");
}

TEST(TerminalRender, StacksSidesAndOverlaysFollowingHiddenFlagsAndHeights) {
    auto root = std::make_shared<View>();
    auto header = std::make_shared<View>();
    header->layout = Layout::horizontal;
    auto icon = std::make_shared<TextField>("v");
    icon->fixedWidth = 1;
    auto left = std::make_shared<TextField>("left");
    auto right = std::make_shared<TextField>("right", Alignment::right);
    header->addSubview(icon);
    header->addSubview(left);
    header->addSubview(right);
    auto gone = std::make_shared<TextField>("hidden");
    gone->setHidden(true);
    auto area = std::make_shared<View>();
    area->layout = Layout::overlay;
    // The constraint is shared with the test, which changes it further down and renders the same
    // tree again.
    area->heightConstraint = std::make_shared<LayoutConstraint>(42);  // three lines
    auto label = std::make_shared<TextField>("over", Alignment::center);
    area->addSubview(label);
    root->addSubview(header);
    root->addSubview(gone);
    root->addSubview(std::make_shared<Box>());
    root->addSubview(area);

    // Five lines: one for the header, one for the box's rule and three for the area. The hidden
    // field takes none.
    auto lines = render(*root, 12);
    ASSERT_EQ(lines.size(), 5u);
    // Of 12 columns the icon takes 1 and the two gaps 1 each; the 9 left are shared as 5 and 4, so
    // "right" is cut. At 13 both fields get 5 and it fits.
    EXPECT_EQ(lines[0], "v left  rig…") << "fixed width first, the rest shared";
    EXPECT_EQ(render(*root, 13)[0], "v left  right");
    EXPECT_EQ(lines[1], "────────────");
    EXPECT_EQ(lines[2], "            ");
    EXPECT_EQ(lines[3], "    over    ");
    EXPECT_EQ(lines[4], "            ");

    // Height zero removes the area along with the label in it, leaving the header and the rule.
    area->heightConstraint->setConstant(0);
    EXPECT_EQ(render(*root, 12).size(), 2u);
    for (const auto& line : render(*root, 12)) EXPECT_EQ(displayWidth(line), 12);
}

TEST(TerminalRender, ProgressBarsFillByValue) {
    struct Case { double value; const char* out; };
    // Six columns less the two brackets leave four cells, so 50 fills two. Values outside 0 to 100
    // draw as the nearest end.
    const Case cases[] = {{0, "[....]"}, {50, "[##..]"}, {100, "[####]"}, {-1, "[....]"}, {250, "[####]"}};
    for (const auto& c : cases) {
        ProgressIndicator bar;
        bar.setDoubleValue(c.value);
        EXPECT_EQ(render(bar, 6).at(0), c.out) << c.value;
    }
}

TEST(TerminalRender, TablesDrawEachRowAtItsHeightWithGridLines) {
    struct Blank : TableViewDataSource, TableViewDelegate {
        std::int64_t numberOfRowsInTableView(TableView&) override { return 2; }
        std::shared_ptr<View> tableView(TableView&, TableColumn*, std::int64_t row) override {
            return std::make_shared<TextField>("row " + std::to_string(row));
        }
    } rows;
    TableView table;
    table.dataSource = &rows;
    table.delegate = &rows;
    // 28 makes two lines a row, the same 14 to a line as the area of 42 above.
    table.setRowHeight(28);
    auto lines = render(table, 5);
    EXPECT_EQ(lines, (std::vector<std::string>{"row 0", "     ", "row 1", "     "}));
    // The grid line is drawn in the row's last line and adds none, so the rules replace the blanks
    // at 1 and 3.
    table.setGridStyleMask(TableViewSolidHorizontalGridLineMask);
    lines = render(table, 5);
    EXPECT_EQ(lines[1], "─────");
    EXPECT_EQ(lines[3], "─────");
}

namespace {

// A header line over a table whose rows are a title line and a blank line.
struct TitledRows : TableViewDataSource, TableViewDelegate {
    std::int64_t count = 10;
    // Rows become empty cells, with no text to draw.
    bool blank = false;
    std::int64_t numberOfRowsInTableView(TableView&) override { return count; }
    std::shared_ptr<View> tableView(TableView&, TableColumn*, std::int64_t row) override {
        if (blank) return std::make_shared<TableCellView>();
        return std::make_shared<TextField>("row " + std::to_string(row));
    }
};

}  // namespace

TEST(TerminalRender, AFrameCutShortSaysHowManyRowsAreLeftOut) {
    TitledRows rows;
    View root;
    root.addSubview(std::make_shared<TextField>("head"));
    auto table = std::make_shared<TableView>();
    table->dataSource = &rows;
    table->delegate = &rows;
    table->setRowHeight(28);
    root.addSubview(table);
    // One header line and ten rows of two lines.
    ASSERT_EQ(render(root, 10).size(), 21u);

    struct Case { int height; std::vector<std::string> lines; };
    const std::string blank(10, ' ');
    // The count takes the last line of the frame. At height 8 the seven lines before it hold the
    // header and rows 0 to 2, so 10 - 3 = 7 rows are left out; at 9 the title of row 3 shows too,
    // which makes 6. Height 0 has no room even for the count.
    const Case cases[] = {
        {21, render(root, 10)},
        // Row 3 loses its only line to the count.
        {8, {"head      ", "row 0     ", blank, "row 1     ", blank, "row 2     ", blank, "… 7 more  "}},
        // Row 3 keeps its title line: it is on screen, not left out.
        {9, {"head      ", "row 0     ", blank, "row 1     ", blank, "row 2     ", blank, "row 3     ", "… 6 more  "}},
        {1, {"… 10 more "}},
        {0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(render(root, 10, c.height), c.lines) << c.height;

    // The blank rows of an empty list (grid lines only) are no rows left out.
    rows.blank = true;
    // The header and three rows of two lines make seven lines, cut to three here without a count.
    rows.count = 3;
    table->setGridStyleMask(TableViewSolidHorizontalGridLineMask);
    // The rows changed without the table's knowledge, so it is told to ask for them again.
    table->reloadData();
    EXPECT_EQ(render(root, 10, 3), (std::vector<std::string>{"head      ", blank, "──────────"}));
}
