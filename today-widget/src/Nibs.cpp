// The widget's two nibs: its main view and the task cell. Each builds its
// view tree and connects the outlets, as the platform does when it loads a
// nib file.
#include <memory>

#include "TodayTaskCellView.hpp"
#include "TodayViewController.hpp"
#include "platform/bundle.hpp"
#include "platform/views.hpp"

using namespace platform::views;

namespace {

template <class T, class... Args>
std::shared_ptr<T> add(View& parent, Args&&... args) {
    auto view = std::make_shared<T>(std::forward<Args>(args)...);
    parent.addSubview(view);
    return view;
}

// Owner: a TodayViewController, whose outlets get connected. Layout, top
// down: the alert text in place of the speeds, a separator, and the list
// with the no-task label over it.
std::shared_ptr<View> buildTodayViewController(Object* owner) {
    auto root = std::make_shared<View>();

    auto header = add<View>(*root);
    header->layout = Layout::overlay;
    auto speedView = add<View>(*header);
    speedView->layout = Layout::horizontal;
    add<TextField>(*speedView, "↓")->fixedWidth = 1;
    auto download = add<TextField>(*speedView, "0 KB/s");
    add<TextField>(*speedView, "↑")->fixedWidth = 1;
    auto upload = add<TextField>(*speedView, "0 KB/s");
    auto alert = add<TextField>(*header, "", Alignment::center);
    alert->setHidden(true);

    auto separator = add<Box>(*root);

    auto listArea = add<View>(*root);
    listArea->layout = Layout::overlay;
    auto scroll = add<ScrollView>(*listArea);
    scroll->heightConstraint = std::make_shared<LayoutConstraint>(TodayViewController::emptyListHeight);
    auto table = std::make_shared<TableView>();
    scroll->setDocumentView(table);
    auto noTask = add<TextField>(*listArea, "No active downloads", Alignment::center);

    if (auto* controller = dynamic_cast<TodayViewController*>(owner)) {
        controller->downloadSpeedLabel = download;
        controller->uploadSpeedLabel = upload;
        controller->alertLabel = alert;
        controller->speedView = speedView;
        controller->separateLine = separator;
        controller->taskListScrollViewHeightConstraint = scroll->heightConstraint;
        controller->taskListScrollView = scroll;
        controller->taskListTableView = table;
        controller->noTaskAlertLabel = noTask;
        table->dataSource = controller;
        table->delegate = controller;
    }
    return root;
}

// Three lines: torrent mark and title; progress bar and text; separator.
std::shared_ptr<View> buildTodayTaskCellView(Object*) {
    auto cell = std::make_shared<TodayTaskCellView>(Coder{});

    auto titleLine = add<View>(*cell);
    titleLine->layout = Layout::horizontal;
    auto image = add<ImageView>(*titleLine);
    image->fixedWidth = 4;
    auto title = add<TextField>(*titleLine);

    auto progressLine = add<View>(*cell);
    progressLine->layout = Layout::horizontal;
    auto bar = add<ProgressIndicator>(*progressLine);
    auto progress = add<TextField>(*progressLine, "", Alignment::right);
    progress->fixedWidth = 9;

    auto separator = add<Box>(*cell);

    cell->taskTitle = title;
    cell->taskProgressIndicator = bar;
    cell->taskProgressLabel = progress;
    cell->taskImageView = image;
    cell->separatorLine = separator;
    return cell;
}

const bool registered = [] {
    platform::Bundle::registerMainNib("TodayViewController", buildTodayViewController);
    platform::Bundle::registerMainNib("TodayTaskCellView", buildTodayTaskCellView);
    return true;
}();

}  // namespace
