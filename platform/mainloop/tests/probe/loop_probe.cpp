/*
 * Tests in two ways whether asio sees the calling thread inside the main loop.
 */
#include "loop_probe.hpp"

#include <memory>

#include <boost/asio/dispatch.hpp>

#include "platform/main_loop.hpp"

namespace loop_probe {

bool mainLoopRunsHere() { return platform::mainLoop().get_executor().running_in_this_thread(); }

bool dispatchRanAtOnce() {
    // Shared, because a queued handler writes it after this function has returned.
    auto ran = std::make_shared<bool>(false);
    boost::asio::dispatch(platform::mainLoop(), [ran] { *ran = true; });
    return *ran;
}

}  // namespace loop_probe
