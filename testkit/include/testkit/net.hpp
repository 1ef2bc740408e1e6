// Loopback helpers.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace testkit {

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

// True once something accepts TCP connections on 127.0.0.1:port.
bool portAcceptsConnections(int port);

// Sends `request` over one TCP connection to 127.0.0.1:port and returns all
// that comes back until the other side closes; empty when the connection is
// refused or the request cannot be sent whole.
std::string loopbackExchange(int port, std::string_view request);

// Polls `done` every few milliseconds until it is true or `timeout` passes.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(10),
             std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace testkit
