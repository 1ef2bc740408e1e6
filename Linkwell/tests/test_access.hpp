// Reaches the client's private conversions and event handlers from tests.
#pragma once

#include <string_view>

#include "Linkwell/Linkwell.hpp"
#include "platform/json.hpp"

struct LinkwellTestAccess {
    static Linkwell::TaskList tasks(const platform::json::Value& reply) { return Linkwell::getTasksByJSON(reply); }
    static Aria2GlobalStatus globalStatus(const platform::json::Value& reply) {
        return Linkwell::getGlobalStatusByJSON(reply);
    }
    static Aria2Task task() { return Aria2Task(); }
    static Aria2Speed speed(std::int64_t down, std::int64_t up) { return Aria2Speed(down, up); }
    static std::string speedText(std::int64_t v) { return Aria2Speed::getStringBySpeed(v); }
    static void text(Linkwell& client, std::string_view message) { client.textReceived(message); }
    // A message followed by platform::json::padding readable bytes, as the socket hands it over.
    static void paddedText(Linkwell& client, std::string_view message) { client.textReceived(message, true); }
};
