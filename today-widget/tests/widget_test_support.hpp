// Shared pieces of the widget's tests: a private settings folder for the
// test process, suite writers, aria2-shaped task documents, and reading the
// controller's views.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TodayTaskCellView.hpp"
#include "TodayViewController.hpp"

namespace widget_test {

// Points XDG_CONFIG_HOME at a temporary folder for the whole test program
// (the suites are opened once per process) and removes every suite file.
void useFreshSettings();

// Writes the three suites; a null document removes that suite's file.
void writeSuites(const nlohmann::json& main, const nlohmann::json& builtin, const nlohmann::json& external);

// External suite values for an endpoint on 127.0.0.1.
nlohmann::json endpoint(std::uint16_t port, const std::string& secret = "s3cret");

struct TaskShape {
    std::string name;
    std::int64_t completed = 0;
    std::int64_t total = 100;
    bool torrent = false;
};
// One element of aria2's tellActive result.
nlohmann::json taskJson(const TaskShape& shape, int index);
nlohmann::json tasksJson(const std::vector<TaskShape>& specs);
// aria2's getGlobalStat result.
nlohmann::json globalStatJson(std::int64_t download, std::int64_t upload);

// What row i of the controller's table shows.
struct RowView {
    std::string title;
    double progress = 0;
    std::string progressText;
    bool torrentMark = false;
    bool separatorShown = false;
};
std::shared_ptr<TodayTaskCellView> cellAt(TodayViewController& c, std::int64_t row);
std::vector<RowView> rows(TodayViewController& c);
std::vector<std::string> titles(TodayViewController& c);

}  // namespace widget_test
