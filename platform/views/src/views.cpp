/*
 * Holds the state behind the views and reports changes to a single process-wide handler. Most
 * setters return early when the value is unchanged, and otherwise store it before calling
 * noteChange, so the handler sees the new state. The table fills its rows in two stages:
 * loadIfNeeded fetches the count and makes empty slots, and view() has the delegate fill them one
 * by one. reloadData empties the slots and keeps reusable views in a pool for makeView.
 */
#include "platform/views.hpp"

#include <cmath>

namespace platform::views {
namespace {

// A function-local static is built on first use, so a handler can be set even during static
// initialisation.
std::function<void()>& changeHandler() {
    static std::function<void()> handler;
    return handler;
}

// A depth and not a flag, so that the end of an inner QuietChanges does not switch reporting back
// on for the outer one.
int quietDepth = 0;

}  // namespace

void setChangeHandler(std::function<void()> handler) { changeHandler() = std::move(handler); }

void noteChange() {
    if (quietDepth > 0) return;
    if (auto& handler = changeHandler()) handler();
}

QuietChanges::QuietChanges() { ++quietDepth; }
QuietChanges::~QuietChanges() { --quietDepth; }

void LayoutConstraint::setConstant(double value) {
    if (value == constant_) return;
    constant_ = value;
    noteChange();
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    noteChange();
}

void View::addSubview(std::shared_ptr<View> view) {
    if (!view) return;
    subviews_.push_back(std::move(view));
    noteChange();
}

void TextField::setStringValue(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    noteChange();
}

void ProgressIndicator::setDoubleValue(double value) {
    // NaN never equals itself; without the second test, setting it repeatedly would report a
    // change each time.
    if (value == value_ || (std::isnan(value) && std::isnan(value_))) return;
    value_ = value;
    noteChange();
}

void ImageView::setImage(std::optional<Image> image) {
    // The comparison below dereferences both images only when both are present.
    const bool same = image.has_value() == image_.has_value() &&
                      (!image || (image->name == image_->name && image->glyph == image_->glyph));
    if (same) return;
    image_ = std::move(image);
    noteChange();
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
    document_ = std::move(view);
    noteChange();
}

TableView::TableView() = default;

void TableView::setRowHeight(double height) {
    if (height == rowHeight_) return;
    rowHeight_ = height;
    noteChange();
}

void TableView::setGridStyleMask(std::uint64_t mask) {
    if (mask == gridStyle_) return;
    gridStyle_ = mask;
    noteChange();
}

void TableView::registerNib(std::optional<Nib> nib, const std::string& identifier) {
    // Pooled views came from the previous nib and must not be handed out for the new one.
    pool_.erase(identifier);
    if (nib) {
        nibs_.insert_or_assign(identifier, std::move(*nib));
    } else {
        nibs_.erase(identifier);
    }
}

std::shared_ptr<View> TableView::makeView(const std::string& identifier, Object* owner) {
    // A pooled view keeps its old contents and ignores owner, so the caller has to fill it again.
    if (auto it = pool_.find(identifier); it != pool_.end()) {
        auto view = std::move(it->second);
        pool_.erase(it);
        return view;
    }
    auto nib = nibs_.find(identifier);
    if (nib == nibs_.end()) return nullptr;
    auto view = nib->second.instantiate(owner);
    // reloadData looks for this identifier when it decides whether the view can be pooled.
    if (view) view->setIdentifier(identifier);
    return view;
}

void TableView::loadIfNeeded() {
    if (loaded_) return;
    // Set before the data source is asked, so a data source that queries the table does not
    // recurse without end.
    loaded_ = true;
    const std::int64_t count = dataSource != nullptr ? dataSource->numberOfRowsInTableView(*this) : 0;
    rows_.assign(static_cast<std::size_t>(count > 0 ? count : 0), nullptr);
}

void TableView::reloadData() {
    ++reloads_;
    for (auto& row : rows_) {
        // Views without a registered identifier are dropped, as makeView could not be asked for
        // them usefully.
        if (row && !row->identifier().empty() && nibs_.count(row->identifier()) != 0) {
            pool_.emplace(row->identifier(), std::move(row));
        }
    }
    rows_.clear();
    loaded_ = false;
    loadIfNeeded();
    noteChange();
}

std::int64_t TableView::numberOfRows() {
    loadIfNeeded();
    return static_cast<std::int64_t>(rows_.size());
}

std::shared_ptr<View> TableView::view(int column, std::int64_t row, bool makeIfNecessary) {
    loadIfNeeded();
    if (column != 0 || row < 0 || row >= static_cast<std::int64_t>(rows_.size())) return nullptr;
    auto& slot = rows_[static_cast<std::size_t>(row)];
    if (!slot && makeIfNecessary && delegate != nullptr) {
        // A reload inside this call can invalidate slot, so the result is stored by a fresh index
        // after a new range check.
        auto made = delegate->tableView(*this, &column_, row);
        // The delegate may have reloaded the table meanwhile.
        if (row < static_cast<std::int64_t>(rows_.size())) rows_[static_cast<std::size_t>(row)] = made;
        return made;
    }
    return slot;
}

void ViewController::loadView() {
    // Without a name or a matching nib, view_ stays as it was. viewDidLoad is not called from
    // here.
    const auto name = nibName();
    if (!name) return;
    if (auto nib = nibBundle().nib(*name)) view_ = nib->instantiate(this);
}

}  // namespace platform::views
