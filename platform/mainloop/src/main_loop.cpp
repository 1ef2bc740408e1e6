#include "platform/main_loop.hpp"

namespace platform {

boost::asio::io_context& mainLoop() {
    // concurrency hint 1: only the main thread runs this context.
    static boost::asio::io_context loop(1);
    return loop;
}

}  // namespace platform
