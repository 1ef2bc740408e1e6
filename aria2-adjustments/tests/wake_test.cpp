// aria2::wake: the engine's wait for events ends at once whatever the poll
// method, and a one-pass run returns after the pass in hand even while a
// hash check keeps the engine busy without waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "checked_zeros.hpp"
#include "engine_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace libaria2_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::chrono::milliseconds since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
}

class WakeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WakeTest, EndsTheIdleWaitAtOnce) {
    auto session = makeSession({{"event-poll", GetParam()}});
    ASSERT_TRUE(session);
    ASSERT_EQ(globalOption(session.get(), "event-poll"), GetParam());
    aria2::run(session.get(), aria2::RUN_ONCE);  // the first pass does not wait

    // Woken from another thread while it waits: the run returns long
    // before the one-second poll would end.
    std::thread waker([&] {
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(aria2::wake(session.get()), 0);
    });
    auto t0 = Clock::now();
    EXPECT_EQ(aria2::run(session.get(), aria2::RUN_ONCE), 1);
    const auto waited = since(t0);
    waker.join();
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 700ms);

    // Woken before it runs: the next run does not wait at all, and the one
    // after waits again.
    aria2::wake(session.get());
    t0 = Clock::now();
    EXPECT_EQ(aria2::run(session.get(), aria2::RUN_ONCE), 1);
    EXPECT_LT(since(t0), 100ms);
    t0 = Clock::now();
    EXPECT_EQ(aria2::run(session.get(), aria2::RUN_ONCE), 1);
    EXPECT_GE(since(t0), 700ms);
}

INSTANTIATE_TEST_SUITE_P(EveryPollMethod, WakeTest, ::testing::Values("epoll", "poll", "select"),
                         [](const auto& info) { return std::string(info.param); });

// A check of a large existing file (sparse zeros, against a digest that
// does not match) asks for another pass at once, 4 KiB at a time. A woken
// run still returns after one pass.
TEST(Wake, RunReturnsBetweenThePassesOfAHashCheck) {
    testkit::TempDir dir("libaria2-wake");
    auto meta = writeCheckedZeros(dir / "zeros.bin", 1ll << 30, std::string(40, '0'));
    auto session = makeSession({{"dir", dir.path().string()}, {"check-integrity", "true"}});
    ASSERT_TRUE(session);
    std::vector<aria2::A2Gid> gids;
    ASSERT_EQ(aria2::addMetalink(session.get(), &gids, meta.string(), {}), 0);
    ASSERT_EQ(gids.size(), 1u);

    // Twenty woken runs take far less than the whole check would.
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
        aria2::wake(session.get());
        const auto pass = Clock::now();
        ASSERT_EQ(aria2::run(session.get(), aria2::RUN_ONCE), 1);
        EXPECT_LT(since(pass), 100ms) << "run " << i;
    }
    EXPECT_LT(since(t0), 500ms);
    EXPECT_EQ(downloadStatus(session.get(), gids[0]), aria2::DOWNLOAD_ACTIVE);
}

}  // namespace
}  // namespace libaria2_test
