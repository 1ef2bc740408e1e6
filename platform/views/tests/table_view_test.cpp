/*
 * Checks how a table view makes, keeps and recycles its cells, and which setter calls on views
 * count as a change. A fixture serves as data source and delegate of its own table and counts nib
 * instantiations and delegate calls, so a test can tell a kept view from a recycled or a new one.
 * The last test needs no table: it installs a change handler, counts its calls and removes it
 * again.
 */
#include "platform/views.hpp"

#include <gtest/gtest.h>

using namespace platform::views;

namespace {

// A table wired to a list of row texts, with cells from a nib.
struct RowsFixture : TableViewDataSource, TableViewDelegate {
    // The table and the nib's callback both hold this object's address, so a fixture has to stay
    // where it was built.
    RowsFixture() {
        table.dataSource = this;
        table.delegate = this;
        table.registerNib(platform::Nib("Cell", [this](Object*) {
                              ++nibViews;
                              return std::make_shared<TextField>();
                          }),
                          "Cell");
    }
    std::int64_t numberOfRowsInTableView(TableView&) override { return static_cast<std::int64_t>(rows.size()); }
    std::shared_ptr<View> tableView(TableView& t, TableColumn*, std::int64_t row) override {
        ++delegateCalls;
        auto cell = std::dynamic_pointer_cast<TextField>(t.makeView("Cell", nullptr));
        // The text is set at each call, since the cell may come from the pool and not fresh from
        // the nib. A null cell is passed on, and the table then has no view for that row.
        if (cell) cell->setStringValue(rows[static_cast<std::size_t>(row)]);
        return cell;
    }
    TableView table;
    std::vector<std::string> rows;
    int nibViews = 0;
    int delegateCalls = 0;
};

}  // namespace

TEST(TableView, MakesRowViewsOnDemandAndReusesThemAfterAReload) {
    RowsFixture f;
    f.rows = {"a", "b"};
    EXPECT_EQ(f.table.numberOfRows(), 2);
    // The last argument allows a missing view to be made; with false the table only looks it up.
    EXPECT_EQ(f.table.view(0, 0, false), nullptr);
    auto first = f.table.view(0, 0, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.table.view(0, 0, true), first) << "made once, then kept";
    EXPECT_EQ(f.delegateCalls, 1);
    EXPECT_EQ(first->identifier(), "Cell");
    // The arguments are column, then row. Column 1, row 2 of two rows and row -1 are out of range,
    // and permission to make a view changes nothing.
    EXPECT_EQ(f.table.view(1, 0, true), nullptr);
    EXPECT_EQ(f.table.view(0, 2, true), nullptr);
    EXPECT_EQ(f.table.view(0, -1, true), nullptr);

    // The count is read again only at a reload.
    f.rows = {"c", "d", "e"};
    EXPECT_EQ(f.table.numberOfRows(), 2);
    f.table.reloadData();
    EXPECT_EQ(f.table.numberOfRows(), 3);
    EXPECT_EQ(f.table.view(0, 0, false), nullptr);
    auto again = f.table.view(0, 0, true);
    EXPECT_EQ(again, first) << "the cell went back to the pool and came out again";
    EXPECT_EQ(std::static_pointer_cast<TextField>(again)->stringValue(), "c");
    f.table.view(0, 1, true);
    f.table.view(0, 2, true);
    // Row 0 used the nib once before the reload and rows 1 and 2 once each after it: 1 + 2 = 3.
    // The recycled cell adds nothing.
    EXPECT_EQ(f.nibViews, 3);
    EXPECT_EQ(f.table.reloadCount(), 1u);
}

TEST(TableView, WithoutANibThereIsNothingToMake) {
    RowsFixture f;
    f.rows = {"a"};
    // An empty nib under the same identifier takes away the one the fixture registered.
    f.table.registerNib(std::nullopt, "Cell");
    EXPECT_EQ(f.table.makeView("Cell", nullptr), nullptr);
    EXPECT_EQ(f.table.view(0, 0, true), nullptr);
    TableView lone;  // no data source: no rows
    EXPECT_EQ(lone.numberOfRows(), 0);
}

TEST(Views, OnlyRealChangesAreReported) {
    int changes = 0;
    setChangeHandler([&] { ++changes; });
    TextField text("x");
    ProgressIndicator bar;
    ImageView image;
    LayoutConstraint height(42);
    text.setStringValue("x");
    bar.setDoubleValue(0);
    image.setImage(std::nullopt);
    height.setConstant(42);
    text.setHidden(false);
    EXPECT_EQ(changes, 0);
    text.setStringValue("y");
    bar.setDoubleValue(50);
    image.setImage(platform::Image{"Icon", "[BT]"});
    // An equal image is no change, so the six calls of this group count as five.
    image.setImage(platform::Image{"Icon", "[BT]"});
    height.setConstant(0);
    text.setHidden(true);
    EXPECT_EQ(changes, 5);
    {
        QuietChanges quiet;
        text.setStringValue("z");
    }
    // Checked after the guard's scope has ended, so a change reported late by its destructor would
    // show up too.
    EXPECT_EQ(changes, 5);
    // The handler refers to a local counter and must be gone before the test returns.
    setChangeHandler(nullptr);
}
