// The process's main loop: one asio io_context, run on the main thread.
//
// It stands in for the desktop platform's main run loop. Socket events and
// timers of the main thread are delivered through it, one at a time, so code
// that runs in its handlers needs no locking against other main-thread code.
#pragma once

#include <boost/asio/io_context.hpp>

namespace platform {

// The main loop of this process. Created on first use; lives until exit.
boost::asio::io_context& mainLoop();

}  // namespace platform
