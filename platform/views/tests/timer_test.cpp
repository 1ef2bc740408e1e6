/*
 * Runs real timers on the main loop for short spans and checks how often they fire, and that an
 * invalidated timer gives up its action. The waits are several times the intervals, so a slow
 * machine still passes.
 */
#include "platform/timer.hpp"

#include <gtest/gtest.h>

#include "platform/main_loop.hpp"

using namespace std::chrono_literals;

namespace {
void runFor(std::chrono::milliseconds d) {
    // An io_context that ran out of work stays stopped, and run_for would return at once without
    // this.
    platform::mainLoop().restart();
    platform::mainLoop().run_for(d);
}
}  // namespace

TEST(Timer, RepeatsOnTheMainLoopUntilInvalidatedAndThenLetsGoOfItsAction) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    std::shared_ptr<platform::Timer> timer;
    // Captured by reference because the variable is still empty when the closure is made; it is
    // filled before the loop runs.
    timer = platform::Timer::scheduledTimer(20ms, [held, &timer] {
        if (++*held == 3) timer->invalidate();
    }, true);
    held.reset();
    EXPECT_FALSE(watch.expired()) << "a scheduled timer keeps its action";
    runFor(300ms);
    EXPECT_TRUE(watch.expired()) << "an invalidated timer releases its action";
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, OneShotFiresOnceAndLivesWithoutAnOwner) {
    int fired = 0;
    platform::Timer::scheduledTimer(10ms, [&] { ++fired; }, false);
    runFor(100ms);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, InvalidatedBeforeItsTimeNeverFires) {
    int fired = 0;
    auto timer = platform::Timer::scheduledTimer(10ms, [&] { ++fired; }, true);
    timer->invalidate();
    runFor(50ms);
    EXPECT_EQ(fired, 0);
}
