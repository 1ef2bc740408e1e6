/*
 * Prepares settings and aria2-like JSON for the widget tests and reads the resulting list back out
 * of the views. A test first calls useFreshSettings, which points the process at a private
 * directory, and then writes the suites it needs. The JSON builders stand in for RPC answers, with
 * numbers given as text. After the controller has taken the data, rows and titles turn its table
 * cells into plain values to compare.
 */
#include "widget_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "TovelUserDefault.hpp"
#include "platform/settings.hpp"
#include "testkit/temp_dir.hpp"

namespace widget_test {

// Both statics are set up on the first call only, the directory before the variable that points to
// it. Later calls just clear the settings, so the path stays the same for the whole process.
void useFreshSettings() {
    // Removed when the test program ends.
    static const testkit::TempDir dir("tovel-widget-settings");
    static const bool pointed = ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1) == 0;
    (void)pointed;
    // Removes only the settings below the directory, not the directory itself. It is no error if
    // nothing has been written yet.
    std::filesystem::remove_all(dir.path() / "tovel");
}

void writeSuites(const nlohmann::json& main, const nlohmann::json& builtin, const nlohmann::json& external) {
    const std::pair<std::string_view, const nlohmann::json*> suites[] = {
        {TovelUserDefault::mainSuiteName, &main},
        {TovelUserDefault::builtinSuiteName, &builtin},
        {TovelUserDefault::externalSuiteName, &external},
    };
    for (const auto& [name, values] : suites) {
        if (values->is_null()) {
            // Removing a file that doesn't exist is fine, so null works whether or not an earlier
            // call wrote the suite.
            std::filesystem::remove(platform::settings::suitePath(name));
            continue;
        }
        std::string why;
        // Throws with the reason, so that a test doesn't go on with settings that were never
        // stored.
        if (!platform::settings::writeSuite(name, *values, &why)) throw std::runtime_error(why);
    }
}

nlohmann::json endpoint(std::uint16_t port, const std::string& secret) {
    return {{"RPCServerHost", "127.0.0.1"},
            {"RPCServerPort", std::to_string(port)},
            {"RPCServerPath", "/jsonrpc"},
            {"RPCServerSecret", secret}};
}

nlohmann::json taskJson(const TaskShape& shape, int index) {
    // Fourteen zeros and a number from 10 up give the 16 digits of an aria2 gid: index 0 ends in
    // 10, index 5 in 15. This holds up to index 89.
    const std::string gid = "00000000000000" + std::to_string(10 + index);
    nlohmann::json task = {
        {"gid", gid},
        {"status", "active"},
        {"completedLength", std::to_string(shape.completed)},
        {"totalLength", std::to_string(shape.total)},
        {"downloadSpeed", "2048"},
        {"uploadSpeed", "0"},
        {"dir", "/downloads"},
    };
    // A torrent's file lies in a folder with the torrent's name, so the last part of the path is
    // "part.bin" and the title can't be taken from there.
    const std::string path = shape.torrent ? "/downloads/" + shape.name + "/part.bin" : "/downloads/" + shape.name;
    task["files"] = nlohmann::json::array(
        {{{"index", "1"}, {"path", path}, {"uris", nlohmann::json::array({{{"uri", "http://127.0.0.1/" + shape.name}}})}}});
    // Present only for torrents, so its mere presence tells the two kinds of task apart.
    if (shape.torrent) task["bittorrent"] = {{"info", {{"name", shape.name}}}};
    return task;
}

nlohmann::json tasksJson(const std::vector<TaskShape>& specs) {
    auto list = nlohmann::json::array();
    // The position becomes the index, which gives each task in the list its own gid.
    for (std::size_t i = 0; i < specs.size(); ++i) list.push_back(taskJson(specs[i], static_cast<int>(i)));
    return list;
}

nlohmann::json globalStatJson(std::int64_t download, std::int64_t upload) {
    return {{"downloadSpeed", std::to_string(download)}, {"uploadSpeed", std::to_string(upload)},
            {"numActive", "1"}, {"numWaiting", "0"}, {"numStopped", "0"}, {"numStoppedTotal", "0"}};
}

// Gives null when the table is gone or the row's view is of another type, so callers must check.
std::shared_ptr<TodayTaskCellView> cellAt(TodayViewController& c, std::int64_t row) {
    auto table = c.taskListTableView.lock();
    return table ? std::dynamic_pointer_cast<TodayTaskCellView>(table->view(0, row, true)) : nullptr;
}

std::vector<RowView> rows(TodayViewController& c) {
    std::vector<RowView> out;
    auto table = c.taskListTableView.lock();
    if (!table) return out;
    // Goes through the table's own row count and skips rows without a task cell, so the result can
    // be shorter than the table. Without a table it is empty.
    for (std::int64_t i = 0; i < table->numberOfRows(); ++i) {
        auto cell = cellAt(c, i);
        if (!cell) continue;
        RowView r;
        r.title = cell->taskTitle.lock()->stringValue();
        r.progress = cell->taskProgressIndicator.lock()->doubleValue();
        r.progressText = cell->taskProgressLabel.lock()->stringValue();
        // Only whether an image is set is recorded, not which one.
        r.torrentMark = cell->taskImageView.lock()->image().has_value();
        r.separatorShown = !cell->separatorLine.lock()->isHidden();
        out.push_back(r);
    }
    return out;
}

std::vector<std::string> titles(TodayViewController& c) {
    std::vector<std::string> out;
    for (const auto& r : rows(c)) out.push_back(r.title);
    return out;
}

}  // namespace widget_test
