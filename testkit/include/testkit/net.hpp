// Loopback helpers.
#pragma once

#include <chrono>
#include <functional>

namespace testkit {

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

// True once something accepts TCP connections on 127.0.0.1:port.
bool portAcceptsConnections(int port);

// Polls `done` every few milliseconds until it is true or `timeout` passes.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(10),
             std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace testkit
