// What the widget costs while it runs: the handling of one active-task
// reply of 100 tasks (with a table reload, and updating the rows in place),
// and the CPU share of the main thread over seconds of one-second ticks,
// with 100 active tasks in every reply and the view tree drawn after each
// change, as the terminal host does.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "testkit/scripted_ws_server.hpp"
#include "TodayViewController.hpp"
#include "Tovel.hpp"
#include "TovelUserDefault.hpp"
#include "platform/main_loop.hpp"
#include "platform/settings.hpp"
#include "platform/terminal.hpp"

using namespace std::chrono_literals;
using testkit::ScriptedWsServer;
using nlohmann::json;

namespace {

json tasks(int count, int round) {
    auto list = json::array();
    for (int i = 0; i < count; ++i) {
        const std::string name = "download-" + std::to_string(i) + ".iso";
        json task = {{"gid", std::to_string(1000000000000000 + i)}, {"status", "active"},
                     {"completedLength", std::to_string((round * 4096 + i * 1000) % 1000000)},
                     {"totalLength", "1000000"}, {"downloadSpeed", std::to_string(1024 * (i + round))},
                     {"uploadSpeed", "0"}, {"dir", "/downloads"},
                     {"files", json::array({{{"path", "/downloads/" + name},
                                             {"uris", json::array({{{"uri", "http://127.0.0.1/" + name}}})}}})}};
        if (i % 3 == 0) task["bittorrent"] = {{"info", {{"name", name}}}};
        list.push_back(task);
    }
    return list;
}

double threadCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A widget on screen against a scripted endpoint with 100 active tasks;
// the task values change at every reply.
struct Widget {
    explicit Widget(int count = 100) : count_(count) {
        // A settings folder of the benchmark's own, removed at exit.
        static const struct Config {
            Config() {
                char tmpl[] = "/tmp/tovel-widget-bench-XXXXXX";
                dir = ::mkdtemp(tmpl);
                ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            }
            ~Config() { std::filesystem::remove_all(dir); }
            std::string dir;
        } config;
        server.setResponder([this](const platform::json::Value& request) -> std::vector<std::string> {
            const std::string id = request["id"].stringValue();
            std::lock_guard lock(mutex_);
            if (id == "tellActive") return {testkit::replyText(id, tasks(count_, ++round_))};
            if (id == "getGlobalStat")
                return {testkit::replyText(id, {{"downloadSpeed", std::to_string(round_ * 1000)},
                                                          {"uploadSpeed", "0"}, {"numActive", "100"},
                                                          {"numWaiting", "0"}, {"numStopped", "0"},
                                                          {"numStoppedTotal", "0"}})};
            return {};
        });
        platform::settings::writeSuite(TovelUserDefault::externalSuiteName,
                                       {{"RPCServerHost", "127.0.0.1"}, {"RPCServerPort", std::to_string(server.port())},
                                        {"RPCServerPath", "/jsonrpc"}, {"RPCServerSecret", "bench"}});
        Tovel::resetSharedForTesting();
        controller = std::make_shared<TodayViewController>(std::nullopt, nullptr);
        controller->loadView();
        controller->viewDidLoad();
        auto* rpc = controller->tovel->rpc.get();
        auto actives = rpc->onActives;
        rpc->onActives = [this, actives](Linkwell::TaskList list) {
            if (list) lastList = *list;
            actives(std::move(list));
            ++replies;
        };
        platform::views::setChangeHandler([this] { dirty = true; });
    }
    ~Widget() {
        controller->viewWillDisappear();
        auto* rpc = controller->tovel->rpc.get();
        testkit::runMainLoopUntil([&] { return rpc->status() == ConnectionStatus::disconnected; }, 2s);
        rpc->onActives = nullptr;
        rpc->onGlobalStatus = nullptr;
        rpc->onStatusChanged = nullptr;
        platform::views::setChangeHandler(nullptr);
        Tovel::resetSharedForTesting();
    }
    void appear() {
        controller->viewWillAppear();
        testkit::runMainLoopUntil(
            [&] { return controller->tovel->rpc->status() == ConnectionStatus::connected; });
    }
    // What the terminal host does after a change.
    void draw() {
        if (!dirty) return;
        dirty = false;
        benchmark::DoNotOptimize(platform::views::render(*controller->view(), 78));
    }

    ScriptedWsServer server;
    std::shared_ptr<TodayViewController> controller;
    std::optional<std::vector<Aria2Task>> lastList;
    int replies = 0;
    bool dirty = false;

private:
    std::mutex mutex_;
    int count_;
    int round_ = 0;
};

// One reply of 100 tasks through the controller and one draw; with a
// reload (the count changes at every reply) or in place (it does not).
void BM_TaskReply(benchmark::State& state) {
    const bool reload = state.range(0) != 0;
    Widget widget;
    widget.appear();
    widget.controller->timer->invalidate();
    const int before = widget.replies;
    widget.controller->updateListStatus();
    testkit::runMainLoopUntil([&] { return widget.replies > before; });
    const std::vector<Aria2Task> full = *widget.lastList;
    const std::vector<Aria2Task> shorter(full.begin(), full.end() - 1);
    bool odd = false;
    for (auto _ : state) {
        widget.controller->updateTaskData(reload && (odd = !odd) ? shorter : full);
        widget.draw();
    }
    state.counters["reloads"] = static_cast<double>(widget.controller->taskListTableView.lock()->reloadCount());
}
BENCHMARK(BM_TaskReply)->Arg(0)->Arg(1)->ArgName("reload")->Unit(benchmark::kMicrosecond);

// The widget's main thread over 5 s of real one-second ticks, each bringing
// 100 tasks with new values: its CPU time against the wall time.
void BM_RunningWidgetCpuShare(benchmark::State& state) {
    for (auto _ : state) {
        Widget widget;
        widget.appear();
        auto& loop = platform::mainLoop();
        const double cpu0 = threadCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        const auto end = wall0 + 5s;
        loop.restart();
        while (std::chrono::steady_clock::now() < end) {
            loop.run_one_until(end);
            widget.draw();
        }
        const double cpu = threadCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["replies"] = widget.replies;
    }
}
BENCHMARK(BM_RunningWidgetCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
