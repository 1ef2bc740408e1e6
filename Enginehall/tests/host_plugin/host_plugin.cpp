/*
 * Takes one engine from start through a download and idle status calls to its stop, filling the
 * caller's struct on the way and telling failures apart by return code.
 */
#include "host_plugin.hpp"

#include <chrono>
#include <thread>

#include "Enginehall/Enginehall.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool completes(Enginehall& engine, const std::string& gid) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        const int status = engine.getSatusByGid(gid);
        // A cached handle keeps the status it was made with, so without this erase each pass would
        // read the first status again until the deadline.
        engine.deleteDownloadHandleByGid(gid);
        if (status == EHDownloadStatusComplete) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

int hostPluginRun(const char* dir, const char* url, const char* eventPoll, HostPluginRun* run) {
    EHOptions options{{"dir", dir}, {"no-conf", "true"}};
    if (eventPoll) options["event-poll"] = eventPoll;
    auto engine = Enginehall::initWithOptions(options);
    // A refused start still yields a bridge; only the null status reveals it, and `run` stays
    // unwritten.
    if (!engine->getGlobalStatus()) return 1;

    auto gid = engine->addUri({url}, {});
    // A refused URI or a timeout gives 0 here, and the timing still runs.
    run->downloaded = gid && completes(*engine, *gid);

    // Past the download, the engine waits in its idle poll.
    std::this_thread::sleep_for(1200ms);
    run->slowestMs = 0;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        bool answered = engine->getGlobalStatus() != nullptr;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!answered) return 2;
        if (ms > run->slowestMs) run->slowestMs = ms;
        std::this_thread::sleep_for(30ms);
    }
    engine->stop();
    // A stopped engine answers null, so any status here means failure.
    return engine->getGlobalStatus() ? 3 : 0;
}
