// Several host threads calling into one engine while its loop runs
// downloads. Run under ThreadSanitizer in CI.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace enginehall_test {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(EngineTest, HostThreadsCallWhileTheLoopRuns) {
    // Six downloads for four slots: two must wait, which gives the threads fixed bounds to check.
    start({{"max-concurrent-downloads", "4"}});
    std::vector<std::string> gids;
    for (int i = 0; i < 6; ++i) {
        auto g = engine->addUri({slowServer().url("big.bin")}, {{"out", "slow" + std::to_string(i) + ".bin"}});
        ASSERT_TRUE(g);
        gids.push_back(*g);
    }
    ASSERT_TRUE(waitForProgress(gids[0]));
    const auto before = engine->getCompletedLengthByGid(gids[0]);
    // Erases the handle, so that the read after the join does not reuse this one.
    engine->deleteDownloadHandleByGid(gids[0]);

    std::atomic<bool> go{true};
    // The threads count failures here instead of asserting. Between their creation and the join
    // nothing may return early, since destroying a joinable std::thread ends the process.
    std::atomic<int> bad{0};
    // Each thread appends to its own inner vector and the outer one keeps its size, so no lock is
    // needed.
    std::vector<std::vector<double>> latencies(8);
    std::vector<std::thread> hosts;
    for (int t = 0; t < 8; ++t) {
        hosts.emplace_back([&, t] {
            int n = 0;
            while (go.load()) {
                // The gid and the case come from the same sum, so with six gids case 2 always asks
                // about gids[2] and case 3 about gids[3]. For t = 7 and n = 1 both are 8 % 6 = 2.
                // No thread touches the handle of gids[0].
                const std::string& gid = gids[(t + n) % gids.size()];
                auto t0 = Clock::now();
                switch ((t + n++) % 6) {
                case 0: {
                    auto s = engine->getGlobalStatus();
                    // The sum is bounded only from below, as downloads added by case 4 may be
                    // counted on top of the six.
                    if (!s || s->numberOfActive() > 4 || s->numberOfActive() + s->numberOfWaiting() < 6) ++bad;
                    break;
                }
                case 1: {
                    auto a = engine->getActiveDownload();
                    if (!a || a->size() > 4) ++bad;
                    break;
                }
                case 2:
                    // Another thread in this case may erase the same handle between the two calls;
                    // both must still answer without an error.
                    if (engine->getSatusByGid(gid) < 0 || engine->getTotalLengthByGid(gid) < 0) ++bad;
                    engine->deleteDownloadHandleByGid(gid);
                    break;
                case 3: {
                    auto files = engine->getFilesByGid(gid);
                    if (!files || files->size() != 1) ++bad;
                    break;
                }
                case 4: {
                    // Short-lived downloads added and removed from many threads.
                    auto g = engine->addUri({slowServer().url("small.bin")},
                                            {{"out", "t" + std::to_string(t) + "-" + std::to_string(n) + ".bin"},
                                             {"pause", "true"}});
                    if (!g || engine->removeTasksByGid(*g, true) != 0) ++bad;
                    break;
                }
                case 5:
                    if (engine->changeGlobalOptionWithNewOptions({{"max-overall-download-limit", "0"}}) != 0) ++bad;
                    break;
                }
                // One sample spans the whole case, so the three calls of case 2 count as one.
                latencies[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    }
    // At 32 KiB/s a connection gets about 64 KiB of the 4 MiB file in this time, so none of the
    // six finishes and leaves the counts.
    std::this_thread::sleep_for(2s);
    go = false;
    for (auto& h : hosts) h.join();
    EXPECT_EQ(bad.load(), 0);

    // The loop was not starved: the downloads moved on meanwhile.
    EXPECT_GT(engine->getCompletedLengthByGid(gids[0]), before);

    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    ASSERT_GT(all.size(), 100u);
    std::sort(all.begin(), all.end());
    // Far below the loop's one-second idle poll (loose: sanitizer builds).
    EXPECT_LT(all[all.size() / 2], 100.0) << "median of " << all.size() << " calls";
}

TEST_F(EngineTest, StopWhileOtherThreadsKeepCalling) {
    start();
    auto gid = addActiveSlowDownload();
    std::atomic<bool> go{true};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t) {
        hosts.emplace_back([&] {
            while (go.load()) {
                // Results are ignored here, because a call may fall on either side of the stop.
                engine->getGlobalStatus();
                engine->getSatusByGid(gid);
                engine->deleteDownloadHandleByGid(gid);
            }
        });
    }
    std::this_thread::sleep_for(200ms);
    engine->stop();
    // After the stop every call answers without engine.
    std::this_thread::sleep_for(100ms);
    go = false;
    // The threads use go and gid by reference, so they must end before this scope does.
    for (auto& h : hosts) h.join();
    EXPECT_FALSE(engine->getGlobalStatus());
    EXPECT_EQ(engine->getSatusByGid(gid), -1);
}

}  // namespace
}  // namespace enginehall_test
