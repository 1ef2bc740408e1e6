// A minimal view layer: views with a hidden flag, text fields, a progress
// indicator, an image view, a box, a scroll view, layout constraints, a
// table view with nib-registered, reusable cell views, and view
// controllers loaded from nibs. A terminal draws the tree (terminal.hpp).
//
// Everything here is used on the main thread only. Every change that alters
// what is drawn is reported to the change handler, so a host can redraw.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bundle.hpp"

namespace platform::views {

// Called after any change that alters what is drawn (one call per change).
void setChangeHandler(std::function<void()> handler);
void noteChange();

// While one exists, changes are not reported (drawing uses it).
class QuietChanges {
public:
    QuietChanges();
    ~QuietChanges();
    QuietChanges(const QuietChanges&) = delete;
    QuietChanges& operator=(const QuietChanges&) = delete;
};

// Base of every object a nib can connect to (views, controllers).
class Object {
public:
    virtual ~Object() = default;
};

// How a view places its subviews when drawn.
enum class Layout {
    vertical,    // one under the other
    horizontal,  // side by side; fixed widths first, the rest share what is left
    overlay,     // on top of each other, later ones over earlier ones, centred
};

enum class Alignment { left, center, right };

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Stand-in for an archive an object can be decoded from.
struct Coder {};

// A constant of the layout (here: a view's height in points).
class LayoutConstraint : public Object {
public:
    explicit LayoutConstraint(double constant = 0) : constant_(constant) {}
    double constant() const noexcept { return constant_; }
    void setConstant(double value);

private:
    double constant_;
};

class View : public Object {
public:
    View() = default;
    explicit View(const Rect& rect) : frame(rect) {}
    explicit View(const Coder&) {}
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    bool isHidden() const noexcept { return hidden_; }
    void setHidden(bool hidden);

    void addSubview(std::shared_ptr<View> view);
    const std::vector<std::shared_ptr<View>>& subviews() const noexcept { return subviews_; }

    const std::string& identifier() const noexcept { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    Rect frame;
    // Layout for drawing.
    Layout layout = Layout::vertical;
    int fixedWidth = 0;                                   // columns; 0 shares the free width
    std::shared_ptr<LayoutConstraint> heightConstraint;  // height in points, when set

private:
    bool hidden_ = false;
    std::vector<std::shared_ptr<View>> subviews_;
    std::string identifier_;
};

class TextField : public View {
public:
    explicit TextField(std::string text = {}, Alignment alignment = Alignment::left)
        : text_(std::move(text)), alignment_(alignment) {}
    const std::string& stringValue() const noexcept { return text_; }
    void setStringValue(std::string text);
    Alignment alignment() const noexcept { return alignment_; }

private:
    std::string text_;
    Alignment alignment_;
};

class ProgressIndicator : public View {
public:
    double minValue() const noexcept { return 0; }
    double maxValue() const noexcept { return 100; }
    double doubleValue() const noexcept { return value_; }
    void setDoubleValue(double value);

private:
    double value_ = 0;
};

class ImageView : public View {
public:
    const std::optional<Image>& image() const noexcept { return image_; }
    void setImage(std::optional<Image> image);

private:
    std::optional<Image> image_;
};

// A box; drawn as a separator line.
class Box : public View {};

// Encloses a document view (the table).
class ScrollView : public View {
public:
    void setDocumentView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& documentView() const noexcept { return document_; }

private:
    std::shared_ptr<View> document_;
};

class TableCellView : public View {
public:
    using View::View;
};

class TableView;
class TableColumn {};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual std::int64_t numberOfRowsInTableView(TableView& tableView) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual std::shared_ptr<View> tableView(TableView& tableView, TableColumn* column, std::int64_t row) = 0;
};

// Raw values of the grid style.
enum : std::uint64_t {
    TableViewGridNone = 0,
    TableViewSolidVerticalGridLineMask = 1,
    TableViewSolidHorizontalGridLineMask = 2,
};

// A one-column table. Rows are loaded from the data source at the first
// draw or query and again at reloadData; row views are made on demand by
// the delegate. Views made from a registered nib go back to a reuse pool at
// each reload and come out of it again through makeView.
class TableView : public View {
public:
    TableView();

    double rowHeight() const noexcept { return rowHeight_; }
    void setRowHeight(double height);
    std::uint64_t gridStyleMask() const noexcept { return gridStyle_; }
    void setGridStyleMask(std::uint64_t mask);

    // Not owned; the owner of the table's nib outlives the table.
    TableViewDataSource* dataSource = nullptr;
    TableViewDelegate* delegate = nullptr;

    void registerNib(std::optional<Nib> nib, const std::string& identifier);
    // A reusable view for the identifier, from the pool or new from its
    // nib with that owner; none when no nib is registered for it.
    std::shared_ptr<View> makeView(const std::string& identifier, Object* owner);
    // The row's view; when it is not made yet and makeIfNecessary, the
    // delegate makes it. None for a row out of range.
    std::shared_ptr<View> view(int column, std::int64_t row, bool makeIfNecessary);
    void reloadData();
    std::int64_t numberOfRows();

    // Counts for tests and benchmarks.
    std::uint64_t reloadCount() const noexcept { return reloads_; }

private:
    void loadIfNeeded();

    double rowHeight_ = 17;
    std::uint64_t gridStyle_ = TableViewGridNone;
    TableColumn column_;
    std::map<std::string, Nib> nibs_;
    std::multimap<std::string, std::shared_ptr<View>> pool_;
    std::vector<std::shared_ptr<View>> rows_;
    bool loaded_ = false;
    std::uint64_t reloads_ = 0;
};

class ViewController : public Object {
public:
    ViewController(std::optional<std::string> nibName, const Bundle* bundle)
        : nibNameGiven_(std::move(nibName)), bundle_(bundle) {}
    explicit ViewController(const Coder&) {}

    virtual std::optional<std::string> nibName() const { return nibNameGiven_; }
    const Bundle& nibBundle() const { return bundle_ != nullptr ? *bundle_ : Bundle::main(); }

    // Instantiates the nib named nibName() with this controller as owner.
    virtual void loadView();
    const std::shared_ptr<View>& view() const noexcept { return view_; }

    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewWillDisappear() {}

private:
    std::optional<std::string> nibNameGiven_;
    const Bundle* bundle_ = nullptr;
    std::shared_ptr<View> view_;
};

// The widget host's provider interface; all its operations are optional.
class WidgetProviding {
public:
    virtual ~WidgetProviding() = default;
};

}  // namespace platform::views
