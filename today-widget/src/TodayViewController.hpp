// The widget's principal view controller: keeps the shared client connected
// while the view is on screen, refreshes once a second, reconnects with a
// doubling wait, and shows the connection state, the global speeds and the
// active downloads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Linkwell/Linkwell.hpp"
#include "Tovel.hpp"
#include "platform/settings.hpp"
#include "platform/timer.hpp"
#include "platform/views.hpp"

class TodayViewController : public platform::views::ViewController,
                            public platform::views::WidgetProviding,
                            public platform::views::TableViewDataSource,
                            public platform::views::TableViewDelegate,
                            public std::enable_shared_from_this<TodayViewController> {
public:
    static constexpr const char* cellIdentifier = "TodayTaskCell";
    static constexpr double rowHeight = 42;
    static constexpr double emptyListHeight = 126;

    // Create with std::make_shared: the client's callbacks and the timer
    // hold the controller.
    TodayViewController(std::optional<std::string> nibName, const platform::Bundle* bundle);
    explicit TodayViewController(const platform::views::Coder& coder);

    // Outlets, connected by the nib "TodayViewController".
    std::weak_ptr<platform::views::TextField> downloadSpeedLabel;
    std::weak_ptr<platform::views::TextField> uploadSpeedLabel;
    std::weak_ptr<platform::views::TextField> alertLabel;
    std::weak_ptr<platform::views::View> speedView;
    std::weak_ptr<platform::views::Box> separateLine;
    std::weak_ptr<platform::views::LayoutConstraint> taskListScrollViewHeightConstraint;
    std::weak_ptr<platform::views::ScrollView> taskListScrollView;
    std::weak_ptr<platform::views::TableView> taskListTableView;
    std::weak_ptr<platform::views::TextField> noTaskAlertLabel;

    std::int64_t numberOfActive = -1;
    std::vector<Aria2Task> taskData;
    const platform::settings::Suite& defaults;
    std::shared_ptr<Tovel> tovel;
    std::shared_ptr<platform::Timer> timer;
    std::int64_t timeToConnectAria = 4;
    std::int64_t countdownTimeToConnectAria = 4;

    // The timer's action: one tick.
    virtual void updateListStatus();
    virtual void setupCallbacks();

    std::optional<std::string> nibName() const override { return "TodayViewController"; }
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // The client's callbacks.
    void updateSpeedLabels(const Aria2GlobalStatus& status);
    void updateConnectionStatus();
    void updateTaskData(std::optional<std::vector<Aria2Task>> tasks);
    void updateTaskList();

    // Table data source and delegate.
    std::int64_t numberOfRowsInTableView(platform::views::TableView& tableView) override;
    std::shared_ptr<platform::views::View> tableView(platform::views::TableView& tableView,
                                                     platform::views::TableColumn* column,
                                                     std::int64_t row) override;

private:
    Linkwell* client() const { return tovel ? tovel->rpc.get() : nullptr; }
    std::string localized(const char* key) const;
    void setListHeightFromTasks();
};
