// The state of one client's connection to its aria2 endpoint.
#pragma once

#include <cstdint>

// Cases are numbered in declaration order: connecting 0, connected 1,
// unauthorized 2, disconnected 3. A new client starts as disconnected.
enum class ConnectionStatus : std::uint8_t {
    connecting,
    connected,
    unauthorized,
    disconnected,
};
