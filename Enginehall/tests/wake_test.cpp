// Host calls get their turn at once however the engine is occupied: in its
// idle poll with every poll method, during a hash check that keeps it busy
// without waiting, and while downloads fail over across refusing mirrors;
// the bridge's handles are read from several threads meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "checked_zeros.hpp"
#include "engine_fixture.hpp"

namespace enginehall_test {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The longest a host call may take while the engine is woken for it. The
// engine's idle poll is one second, and before the wake a hash check held
// calls for its whole length; this is loose for the sanitizer builds.
constexpr double kCallBoundMs = 250;

class PollMethodTest : public EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PollMethodTest, IdleEngineAnswersHostCallsAtOnce) {
    start({{"event-poll", GetParam()}});
    ASSERT_EQ(engine->getGlobalOptionByName("event-poll"), GetParam());
    std::this_thread::sleep_for(1200ms);  // well into the idle poll
    double slowest = 0;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        ASSERT_TRUE(engine->getGlobalStatus());
        slowest = std::max(slowest, msSince(t0));
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_LT(slowest, kCallBoundMs);
    // A download still runs to its end under this poll method.
    auto gid = engine->addUri({server().url("small.bin")}, {});
    ASSERT_TRUE(gid);
    EXPECT_TRUE(waitForStatus(*gid, EHDownloadStatusComplete));
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, PollMethodTest, ::testing::Values("epoll", "poll", "select"),
                         [](const auto& instance) { return std::string(instance.param); });

// A sparse file of zeros in the download folder, with its size and SHA-1,
// so that "check-integrity" hashes all of it before the engine calls the
// download complete; its URL refuses connections, so the check alone
// completes it. Its pages are read into memory first, so that what the
// cases time is the engine's passes, not the file system's first reads of
// the holes under a busy disk.
class HashCheckTest : public EngineTest {
protected:
    static constexpr std::int64_t kSize = 1ll << 30;

    std::string addCheckedZeros() {
        auto meta = libaria2_test::writeCheckedZeros(downloads() / "zeros.bin", kSize,
                                                     libaria2_test::sha1OfZeros(kSize));
        libaria2_test::readThrough(downloads() / "zeros.bin");
        // An existing file is checked only when it may not be overwritten.
        auto gids = engine->addMetalink(meta.string(), {{"check-integrity", "true"}, {"allow-overwrite", "false"}});
        EXPECT_TRUE(gids && gids->size() == 1);
        return gids && !gids->empty() ? gids->front() : "";
    }
};

TEST_F(HashCheckTest, HostCallsAnswerWhileTheCheckRunsAndItStillCompletes) {
    start();
    const auto added = Clock::now();
    const std::string gid = addCheckedZeros();
    ASSERT_FALSE(gid.empty());

    double slowest = 0;
    int calls = 0;
    bool complete = false;
    while (!complete && msSince(added) < 60000) {
        const auto t0 = Clock::now();
        complete = statusNow(gid) == EHDownloadStatusComplete;
        slowest = std::max(slowest, msSince(t0));
        ++calls;
        std::this_thread::sleep_for(2ms);
    }
    const double checkMs = msSince(added);
    ASSERT_TRUE(complete);
    // The calls came in throughout a check that lasted far longer than any
    // of them.
    EXPECT_GT(checkMs, 4 * kCallBoundMs) << "the check was too short to show anything";
    EXPECT_LT(slowest, kCallBoundMs) << calls << " calls during a check of " << checkMs << " ms";
    EXPECT_EQ(engine->getErrorCodeByGid(gid), 0);
    EXPECT_EQ(engine->getCompletedLengthByGid(gid), kSize);
}

TEST_F(HashCheckTest, StopDuringTheCheckReturnsPromptly) {
    start();
    const std::string gid = addCheckedZeros();
    ASSERT_FALSE(gid.empty());
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(statusNow(gid), EHDownloadStatusActive);
    const auto t0 = Clock::now();
    engine->stop();
    // The check gives way at the next pass after the pause.
    EXPECT_LT(msSince(t0), 3000.0);
    EXPECT_FALSE(engine->getGlobalStatus());
}

// Downloads whose URI lists start with many mirrors that refuse
// connections, so that the engine fails over from one to the next for a
// while without waiting, and then reaches the slow server.
TEST_F(EngineTest, HandlesReadFromSeveralThreadsWhileDownloadsFailOver) {
    start({{"max-concurrent-downloads", "4"}, {"retry-wait", "0"}, {"max-tries", "1"}});
    const int refusing = testkit::freePort();
    std::set<std::string> known;
    std::vector<std::string> gids;
    for (int d = 0; d < 4; ++d) {
        std::vector<std::string> uris;
        for (int m = 0; m < 300; ++m) {
            uris.push_back("http://127.0.0.1:" + std::to_string(refusing) + "/mirror" + std::to_string(m) + "/big.bin");
        }
        uris.push_back(slowServer().url("big.bin"));
        known.insert(uris.begin(), uris.end());
        auto gid = engine->addUri(uris, {{"out", "f" + std::to_string(d) + ".bin"}});
        ASSERT_TRUE(gid);
        gids.push_back(*gid);
    }
    std::vector<aria2::DownloadHandle*> handles;
    for (const auto& gid : gids) {
        handles.push_back(engine->getDownloadHandleByGid(gid));
        ASSERT_NE(handles.back(), nullptr);
    }

    std::atomic<bool> go{true};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    std::vector<double> slowest(4, 0);
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t) {
        hosts.emplace_back([&, t] {
            for (int n = 0; go.load(); ++n) {
                aria2::DownloadHandle& h = *handles[(t + n) % handles.size()];
                const auto t0 = Clock::now();
                for (const auto& file : h.getFiles()) {
                    for (const auto& uri : file.uris) {
                        if (!known.count(uri.uri)) ++bad;
                    }
                }
                const std::string& dir = h.getDir();
                const std::string& out = h.getOption("out");
                if (dir != downloads().string() || out.size() != 6 || out[0] != 'f') ++bad;
                if (h.getTotalLength() < 0 || h.getNumFiles() != 1) ++bad;
                slowest[t] = std::max(slowest[t], msSince(t0));
                ++reads;
            }
        });
    }
    std::this_thread::sleep_for(2s);
    go = false;
    for (auto& h : hosts) h.join();
    EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 100);
    EXPECT_LT(*std::max_element(slowest.begin(), slowest.end()), kCallBoundMs);

    // The failover went on meanwhile: the slow server was reached.
    EXPECT_TRUE(waitForProgress(gids[0]));
}

}  // namespace
}  // namespace enginehall_test
