/*
 * Turns the shared client's state and replies into what the widget shows. Loading the view hooks
 * up the client's callbacks, and appearing connects and starts a one-second timer. Depending on
 * the connection status, a tick requests fresh data, counts down to a reconnect or does nothing.
 * Task lists come back through a callback, are sorted, cut and stored in taskData, and the table
 * then reads them from there as its data source. Without a client the ticks leave the screen as it
 * is.
 */
#include "TodayViewController.hpp"

#include <algorithm>
#include <chrono>

#include "TodayTaskCellView.hpp"
#include "TovelUserDefault.hpp"

using namespace platform::views;

// defaults is a reference bound here, so a controller keeps the suite that was active when it was
// made, even if the main suite's choice changes later.
TodayViewController::TodayViewController(std::optional<std::string> nibName, const platform::Bundle* bundle)
    : ViewController(std::move(nibName), bundle), defaults(activeSuite()), tovel(Tovel::shared()) {}

TodayViewController::TodayViewController(const Coder& coder)
    : ViewController(coder), defaults(activeSuite()), tovel(Tovel::shared()) {}

// Texts and the cell nib come from the extension's main bundle, whatever
// bundle the controller's own nib was loaded from.
std::string TodayViewController::localized(const char* key) const {
    return platform::Bundle::main().localizedString(key, "");
}

void TodayViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto table = taskListTableView.lock()) {
        if (auto nib = platform::Bundle::main().nib("TodayTaskCellView")) table->registerNib(std::move(nib), cellIdentifier);
        table->setRowHeight(rowHeight);
    }
    setupCallbacks();
}

void TodayViewController::setupCallbacks() {
    Linkwell* rpc = client();
    if (rpc == nullptr) return;
    // shared_from_this() needs a shared_ptr that already owns the controller, which is why this
    // runs from viewDidLoad and not from a constructor. The assignments replace earlier callbacks,
    // so the controller loaded last gets the client's replies.
    auto self = shared_from_this();
    rpc->onGlobalStatus = [self](Aria2GlobalStatus status) { self->updateSpeedLabels(status); };
    rpc->onActives = [self](Linkwell::TaskList tasks) { self->updateTaskData(std::move(tasks)); };
    rpc->onStatusChanged = [self] { self->updateConnectionStatus(); };
}

void TodayViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    // Connecting comes before the first updateListStatus(), which then finds an attempt under way
    // and does not use up a step of the countdown.
    if (Linkwell* rpc = client()) rpc->connect();
    updateListStatus();
    // A second appearance without a disappearance must not leave a second
    // timer running.
    if (timer) timer->invalidate();
    auto self = shared_from_this();
    timer = platform::Timer::scheduledTimer(std::chrono::seconds(1), [self] { self->updateListStatus(); }, true);
}

void TodayViewController::viewWillDisappear() {
    ViewController::viewWillDisappear();
    // The wait and its countdown are left as they are and carry over to the next appearance.
    if (Linkwell* rpc = client()) rpc->disconnect();
    if (timer) timer->invalidate();
    timer = nullptr;
}

void TodayViewController::updateListStatus() {
    Linkwell* rpc = client();
    if (rpc == nullptr) return;
    switch (rpc->status()) {
    case ConnectionStatus::connected:
        timeToConnectAria = 4;
        countdownTimeToConnectAria = 4;
        rpc->getGlobalStatus();
        rpc->tellActive();
        break;
    case ConnectionStatus::disconnected:
        // From 4 and 4, three ticks show 3, 2 and 1; the fourth reaches 0, connects and sets both
        // values to 8. The next failure then takes eight ticks, the one after that sixteen.
        countdownTimeToConnectAria -= 1;
        if (countdownTimeToConnectAria <= 0) {
            rpc->connect();
            timeToConnectAria *= 2;
            countdownTimeToConnectAria = timeToConnectAria;
        } else if (auto label = alertLabel.lock()) {
            label->setStringValue(platform::formatString(localized("aria2.status.disconnected"),
                                                         countdownTimeToConnectAria));
        }
        break;
    case ConnectionStatus::connecting:
    case ConnectionStatus::unauthorized:
        break;
    }
}

void TodayViewController::updateSpeedLabels(const Aria2GlobalStatus& status) {
    // A status without speeds keeps the figures already shown.
    if (!status.speed) return;
    if (auto label = downloadSpeedLabel.lock()) label->setStringValue(status.speed->downloadString());
    if (auto label = uploadSpeedLabel.lock()) label->setStringValue(status.speed->uploadString());
}

void TodayViewController::setListHeightFromTasks() {
    const bool empty = taskData.empty();
    if (auto label = noTaskAlertLabel.lock()) label->setHidden(!empty);
    if (auto height = taskListScrollViewHeightConstraint.lock()) {
        // Two tasks give 84. An empty list gets 126, the height of the three blank rows the data
        // source reports.
        height->setConstant(empty ? emptyListHeight : rowHeight * static_cast<double>(taskData.size()));
    }
}

void TodayViewController::updateConnectionStatus() {
    Linkwell* rpc = client();
    if (rpc == nullptr) return;
    const ConnectionStatus status = rpc->status();
    const bool connected = status == ConnectionStatus::connected;
    // The speeds and the alert lie over each other in the header, so they are switched in opposite
    // directions.
    if (auto v = speedView.lock()) v->setHidden(!connected);
    if (auto v = separateLine.lock()) v->setHidden(!connected);
    if (auto v = taskListTableView.lock()) v->setHidden(!connected);
    if (auto v = alertLabel.lock()) v->setHidden(connected);

    if (connected) {
        // The height was 0 while offline, and updateTaskList() leaves it alone when the next reply
        // has the same number of tasks, so it is restored here from the stored list.
        setListHeightFromTasks();
        return;
    }
    // Nothing is written for a disconnected client: the old text stays until the next tick puts
    // the countdown there.
    if (auto label = alertLabel.lock()) {
        if (status == ConnectionStatus::connecting) label->setStringValue(localized("aria2.status.connecting"));
        if (status == ConnectionStatus::unauthorized) label->setStringValue(localized("aria2.status.unauthorized"));
    }
    if (auto label = noTaskAlertLabel.lock()) label->setHidden(true);
    if (auto height = taskListScrollViewHeightConstraint.lock()) height->setConstant(0);
}

void TodayViewController::updateTaskData(std::optional<std::vector<Aria2Task>> tasks) {
    if (!tasks) return;
    std::vector<Aria2Task> list = std::move(*tasks);
    auto table = taskListTableView.lock();
    if (list.empty()) {
        if (table) table->setGridStyleMask(TableViewSolidHorizontalGridLineMask);
    } else {
        if (table) table->setGridStyleMask(TableViewGridNone);
        if (defaults.boolValue(TovelUserDefault::todayEnableTasksSortedByProgress)) {
            // Descending progress; an unknown progress (-1) goes last.
            std::stable_sort(list.begin(), list.end(), [](const Aria2Task& a, const Aria2Task& b) {
                const double pa = a.progress(), pb = b.progress();
                // Two unknowns compare false both ways, as a strict ordering requires, and the
                // stable sort keeps them in reply order.
                if (pa == -1 || pb == -1) return pa != -1 && pb == -1;
                return pa > pb;
            });
        }
        // Cut after sorting, so a limit of 1 on progress 10, unknown and 90 keeps the 90.
        const std::int64_t n = defaults.integerValue(TovelUserDefault::todayTasksNumber);
        // A positive count below the length keeps the first n tasks.
        if (n > 0 && n < static_cast<std::int64_t>(list.size())) list.erase(list.begin() + n, list.end());
    }
    taskData = std::move(list);
    updateTaskList();
}

void TodayViewController::updateTaskList() {
    const auto k = static_cast<std::int64_t>(taskData.size());
    // The initial -1 differs from any real count, so the first reply reloads the table even when
    // it is empty.
    const std::int64_t previous = numberOfActive;
    numberOfActive = k;
    auto table = taskListTableView.lock();
    if (k != previous) {
        if (table) table->reloadData();
        setListHeightFromTasks();
        return;
    }
    if (!table) return;
    for (std::int64_t i = 0; i < k; ++i) {
        auto cell = std::dynamic_pointer_cast<TodayTaskCellView>(table->view(0, i, true));
        if (cell) cell->updateTask(taskData[static_cast<std::size_t>(i)], i == k - 1);
    }
}

std::int64_t TodayViewController::numberOfRowsInTableView(TableView&) {
    return taskData.empty() ? 3 : static_cast<std::int64_t>(taskData.size());
}

std::shared_ptr<View> TodayViewController::tableView(TableView& tableView, TableColumn*, std::int64_t row) {
    const auto k = static_cast<std::int64_t>(taskData.size());
    // Covers the three placeholder rows of an empty list as well as a row that taskData no longer
    // has.
    if (k == 0 || row < 0 || row >= k) return std::make_shared<TableCellView>();
    auto cell = std::dynamic_pointer_cast<TodayTaskCellView>(tableView.makeView(cellIdentifier, this));
    if (!cell) return std::make_shared<TableCellView>();
    cell->updateTask(taskData[static_cast<std::size_t>(row)], row == k - 1);
    return cell;
}
