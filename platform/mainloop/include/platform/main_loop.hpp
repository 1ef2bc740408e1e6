// The process's main loop: one asio io_context, run on the main thread.
//
// It stands in for the desktop platform's main run loop. Socket events and
// timers of the main thread are delivered through it, one at a time, so code
// that runs in its handlers needs no locking against other main-thread code.
//
// The loop is defined once, in the shared library libTovelMainLoop, which
// every library and program that uses it links: Linkwell's sockets and the
// widget's timers are served by this one io_context and its one reactor.
// The library also holds asio's compiled part (scheduler, reactor, the
// per-thread call stack), once for the process; linking it compiles asio
// with BOOST_ASIO_SEPARATE_COMPILATION, so no library carries a copy of its
// own. asio's templates are still instantiated in each library (hidden
// there); they find this context's services by type name.
#pragma once

#include <boost/asio/io_context.hpp>

#include "platform/main_loop_export.hpp"

namespace platform {

// The main loop of this process. Created on first use; lives until exit.
TOVEL_MAINLOOP_EXPORT boost::asio::io_context& mainLoop();

}  // namespace platform
