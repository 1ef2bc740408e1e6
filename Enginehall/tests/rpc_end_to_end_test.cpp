// The embedded engine's own JSON-RPC endpoint, reached by the Linkwell
// client over WebSocket on loopback: downloads added on either side show on
// the other.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Linkwell/Linkwell.hpp"
#include "testkit/scripted_ws_server.hpp"
#include "engine_fixture.hpp"

namespace enginehall_test {
namespace {

using testkit::runMainLoopUntil;

bool hasGid(const std::vector<Aria2Task>& tasks, const std::string& gid) {
    return std::any_of(tasks.begin(), tasks.end(), [&](const Aria2Task& t) { return t.gid == gid; });
}

// The fixture holds one engine and one client connected to it. Replies arrive through callbacks
// that run with the main loop, so a test sends a request, then runs the loop until the callback
// has filled the matching optional.
class RpcEndToEndTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here; client then stays null.
        if (IsSkipped()) {
            return;
        }
        port = testkit::freePort();
        start({{"enable-rpc", "true"},
               {"rpc-listen-all", "false"},
               {"rpc-listen-port", std::to_string(port)},
               {"rpc-secret", secret}});
        // Connecting waits until the port accepts, so the client's attempt does not race the
        // engine's start.
        ASSERT_TRUE(testkit::waitFor([&] { return testkit::portAcceptsConnections(port); }));
        client = Linkwell::init("ws://127.0.0.1:" + std::to_string(port) + "/jsonrpc", std::string(secret));
        ASSERT_TRUE(client);
        // A failed reply is stored as an empty list, so has_value() means "answered", not
        // "succeeded".
        client->onActives = [this](Linkwell::TaskList t) { actives = t.value_or(std::vector<Aria2Task>{}); };
        client->onAddUris = [this](bool ok) { added = ok; };
        client->connect();
        ASSERT_TRUE(runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
    }
    void TearDown() override {
        if (!client) {
            return;  // SetUp stopped before it made one
        }
        client->disconnect();
        // The callbacks capture this, so the connection is wound down before the client is
        // destroyed.
        runMainLoopUntil([&] { return client->status() == ConnectionStatus::disconnected; });
        client.reset();
    }

    std::vector<Aria2Task> tellActive() {
        // Without the reset, an earlier reply would end the wait at once and stale tasks would be
        // returned.
        actives.reset();
        client->tellActive();
        EXPECT_TRUE(runMainLoopUntil([&] { return actives.has_value(); }));
        return actives.value_or(std::vector<Aria2Task>{});
    }

    static constexpr const char* secret = "embedded-e2e-secret";
    int port = 0;
    std::unique_ptr<Linkwell> client;
    std::optional<std::vector<Aria2Task>> actives;
    // Empty until the add is answered; unlike actives it is not reset, which suits one add per
    // test.
    std::optional<bool> added;
};

TEST_F(RpcEndToEndTest, AddedThroughTheClientSeenThroughTheBridge) {
    client->add(slowServer().url("big.bin"), Linkwell::OptionSet{{"out", "via-rpc.bin"}});
    ASSERT_TRUE(runMainLoopUntil([&] { return added.has_value(); }));
    ASSERT_EQ(added, true);

    std::optional<std::vector<std::string>> active;
    ASSERT_TRUE(testkit::waitFor([&] {
        active = engine->getActiveDownload();
        return active && active->size() == 1;
    }));
    const std::string gid = active->front();
    // aria2 numbers a download's files from 1.
    auto file = engine->getFileByIndex(1, gid);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path(), (downloads() / "via-rpc.bin").string());
    // The client names the same download by the same gid text.
    EXPECT_TRUE(hasGid(tellActive(), gid));
}

TEST_F(RpcEndToEndTest, AddedThroughTheBridgeSeenThroughTheClient) {
    auto gid = engine->addUri({slowServer().url("big.bin")}, {{"out", "via-bridge.bin"}});
    ASSERT_TRUE(gid);
    // Once bytes have arrived the server has answered, so the total length checked below is known.
    ASSERT_TRUE(waitForProgress(*gid));
    auto tasks = tellActive();
    ASSERT_TRUE(hasGid(tasks, *gid));
    // The result is dereferenced without a test against end(), relying on the hasGid assertion
    // above.
    const auto& task = *std::find_if(tasks.begin(), tasks.end(), [&](const Aria2Task& t) { return t.gid == *gid; });
    EXPECT_EQ(task.title, "via-bridge.bin");
    EXPECT_EQ(task.totalLength, 4 * 1024 * 1024);

    // A pause from the bridge shows on the client's side too.
    ASSERT_EQ(engine->pauseTasksByGid(*gid, true), 0);
    // aria2 lists paused downloads with the waiting ones, so the gid leaves tellActive only after
    // the pause has taken effect.
    ASSERT_TRUE(waitForStatus(*gid, EHDownloadStatusPaused));
    EXPECT_FALSE(hasGid(tellActive(), *gid));
}

TEST_F(RpcEndToEndTest, WrongSecretIsRefused) {
    auto intruder = Linkwell::init("ws://127.0.0.1:" + std::to_string(port) + "/jsonrpc", std::string("guess"));
    ASSERT_TRUE(intruder);
    std::optional<std::vector<Aria2Task>> seen;
    intruder->onActives = [&](Linkwell::TaskList t) { seen = t.value_or(std::vector<Aria2Task>{}); };
    intruder->connect();
    // aria2 checks the secret per call, not at the WebSocket handshake, so a wrong one still
    // connects and the refusal comes with tellActive.
    ASSERT_TRUE(runMainLoopUntil([&] { return intruder->status() == ConnectionStatus::connected; }));
    intruder->tellActive();
    EXPECT_TRUE(runMainLoopUntil([&] { return intruder->status() == ConnectionStatus::unauthorized; }));
    // Even a failed reply would have set seen, so this shows the callback had not run at all.
    EXPECT_FALSE(seen);
    intruder->disconnect();
    runMainLoopUntil([&] { return intruder->status() == ConnectionStatus::disconnected; });
}

}  // namespace
}  // namespace enginehall_test
