// Code of a library with hidden symbols sees the loop the thread runs.
#include <gtest/gtest.h>

#include <optional>

#include <boost/asio/post.hpp>

#include "loop_probe.hpp"
#include "platform/main_loop.hpp"

namespace {

template <typename F>
void runOnTheLoop(F f) {
    auto& loop = platform::mainLoop();
    boost::asio::post(loop, f);
    loop.restart();
    loop.run();
}

TEST(SharedMainLoop, ALibraryWithHiddenSymbolsKnowsWhenItRunsInTheLoop) {
    std::optional<bool> inLoop, dispatched;
    runOnTheLoop([&] {
        inLoop = loop_probe::mainLoopRunsHere();
        dispatched = loop_probe::dispatchRanAtOnce();
    });
    ASSERT_TRUE(inLoop && dispatched);
    EXPECT_TRUE(*inLoop) << "the library reads a call stack of its own";
    EXPECT_TRUE(*dispatched) << "a completion that could run at once waits for another turn of the loop";

    // Outside the loop it is not running, and a dispatch waits for it.
    EXPECT_FALSE(loop_probe::mainLoopRunsHere());
    EXPECT_FALSE(loop_probe::dispatchRanAtOnce());
    platform::mainLoop().restart();
    platform::mainLoop().run();
}

}  // namespace
