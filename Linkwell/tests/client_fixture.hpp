// A client connected to a scripted server, and a recorder of every slot.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linkwell/Linkwell.hpp"
#include "testkit/scripted_ws_server.hpp"

// Gives the words that the recorded "status:" lines end in, so tests compare against these exact
// texts.
inline const char* statusName(ConnectionStatus s) {
    switch (s) {
        case ConnectionStatus::connecting: return "connecting";
        case ConnectionStatus::connected: return "connected";
        case ConnectionStatus::unauthorized: return "unauthorized";
        case ConnectionStatus::disconnected: return "disconnected";
    }
    // Reached only by a value outside the four named ones.
    return "?";
}

// Sets every public slot to append one line to `calls`.
inline void recordAllSlots(Linkwell& c, std::vector<std::string>& calls) {
    // The handlers refer to the caller's vector itself and not to a local of this function, so
    // they still work after it has returned.
    auto& log = calls;
    auto flag = [&log](const char* name) {
        // The name is captured by value because the parameter ends with the outer call; the string
        // literal it points to stays.
        return [&log, name](bool ok) { log.push_back(std::string(name) + "(" + (ok ? "true" : "false") + ")"); };
    };
    auto tasks = [&log](const char* name) {
        return [&log, name](Linkwell::TaskList t) {
            // Logs the size and not the tasks: two tasks give "onActives(2)", an empty list
            // "onActives(0)" and a missing one "onActives(absent)".
            log.push_back(std::string(name) + "(" + (t ? std::to_string(t->size()) : "absent") + ")");
        };
    };
    auto named = [&log](const char* name) {
        return [&log, name](std::string n) { log.push_back(std::string(name) + "(" + n + ")"); };
    };
    Linkwell* client = &c;
    c.onConnect = [&log] { log.push_back("onConnect"); };
    c.onDisconnect = [&log] { log.push_back("onDisconnect"); };
    // The status is read when the slot is called, so the line shows the state at that moment.
    c.onStatusChanged = [&log, client] { log.push_back(std::string("status:") + statusName(client->status())); };
    c.onAddUris = flag("onAddUris");
    c.onGetUris = [&log](std::vector<std::string> uris) {
        std::string s = "onGetUris(";
        // Two URIs give onGetUris('a','b') and none gives onGetUris(). The quotes make an empty
        // URI visible.
        for (std::size_t i = 0; i < uris.size(); ++i) s += (i ? "," : "") + ("'" + uris[i] + "'");
        log.push_back(s + ")");
    };
    c.onAddTorrent = flag("onAddTorrent");
    c.onActives = tasks("onActives");
    c.onWaitings = tasks("onWaitings");
    c.onStoppeds = tasks("onStoppeds");
    c.onGlobalStatus = [&log](Aria2GlobalStatus s) {
        // A missing count is logged as -1, which keeps it apart from a real 0.
        log.push_back("onGlobalStatus(" + std::to_string(s.numberOfActiveTask.value_or(-1)) + ")");
    };
    c.onRemoveActive = flag("onRemoveActive");
    c.onRemoveOther = flag("onRemoveOther");
    c.onClearCompletedErrorRemoved = flag("onClearCompletedErrorRemoved");
    c.onPause = flag("onPause");
    c.onPauseAll = flag("onPauseAll");
    c.onUnpause = flag("onUnpause");
    c.onUnpauseAll = flag("onUnpauseAll");
    c.onRemoveOtherToRestart = flag("onRemoveOtherToRestart");
    c.onRestart = flag("onRestart");
    c.downloadCompleted = [&log](std::string n, std::string d) { log.push_back("downloadCompleted(" + n + "," + d + ")"); };
    c.downloadPaused = named("downloadPaused");
    c.downloadStarted = named("downloadStarted");
    c.downloadStopped = named("downloadStopped");
    c.downloadError = named("downloadError");
    c.onGlobalSpeedLimitOK = flag("onGlobalSpeedLimitOK");
    c.onLowSpeedLimitOK = flag("onLowSpeedLimitOK");
    c.onChangeGlobalOption = flag("onChangeGlobalOption");
}

// Connects a client to a scripted server and logs what its slots report. A test calls the client,
// reads the request with nextSent(), answers with deliver() and compares the result of take().
class ScriptedClientTest : public ::testing::Test {
protected:
    static constexpr const char* secret = "s3cret-token";

    void SetUp() override {
        // The server member already exists when SetUp() runs, so its URL can be used here.
        client = Linkwell::init(server.url(), std::string(secret));
        ASSERT_TRUE(client);
        client->connect();
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
        // Recording begins only once the client is connected, so the calls made while connecting
        // are not in the log a test starts with.
        recordAllSlots(*client, calls);
    }

    // The next message the client sent, as parsed JSON (null on time-out).
    platform::json::Value nextSent() { return server.waitForRequest(sentSeen++); }

    // Sends a text message and waits until the client has handled it (every
    // parsed message makes one status change; others are given a moment).
    void deliver(const std::string& text) {
        // Taken before sending, so that the wait below looks for lines added by this message and
        // not for older ones.
        const auto before = calls.size();
        server.sendText(text);
        if (platform::json::parse(text).ok()) {
            ASSERT_TRUE(testkit::runMainLoopUntil([&] { return calls.size() > before; }));
        }
        // One message can cause several calls. The wait above ends at the first, and this pause
        // lets the others join it; for text that does not parse it is the only wait.
        testkit::runMainLoopFor(std::chrono::milliseconds(20));
    }

    // The calls recorded since the last take.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    // Declared before the client and so destroyed after it.
    testkit::ScriptedWsServer server;
    std::unique_ptr<Linkwell> client;
    std::vector<std::string> calls;
    // Index of the next message to read. nextSent() moves it on even after a time-out, so the
    // following call asks for the message after that.
    std::size_t sentSeen = 0;
};
