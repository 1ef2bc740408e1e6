// Creating, running and stopping the engine; one engine per test process.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "platform/dispatch.hpp"

namespace enginehall_test {
namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
std::chrono::milliseconds timed(F&& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
}

// Every method's failure value, as a bridge without engine must answer.
void expectNoEngineAnswers(Enginehall& e) {
    const std::string gid = "00000000000000ff";
    EXPECT_FALSE(e.addUri({"http://127.0.0.1:1/x"}, {}));
    EXPECT_FALSE(e.addMetalink("/nonexistent.meta4", {}));
    EXPECT_FALSE(e.addTorrent("/nonexistent.torrent", {}));
    EXPECT_FALSE(e.addTorrent("/nonexistent.torrent", {"http://127.0.0.1:1/x"}, {}));
    EXPECT_FALSE(e.getActiveDownload());
    EXPECT_EQ(e.removeTasksByGid(gid, false), -1);
    EXPECT_EQ(e.pauseTasksByGid(gid, false), -1);
    EXPECT_EQ(e.unpauseTasksByGid(gid), -1);
    EXPECT_EQ(e.changeOptionsByGid(gid, {{"split", "2"}}), -1);
    EXPECT_FALSE(e.getGlobalOptionByName("dir"));
    EXPECT_FALSE(e.getGlobalOptions());
    EXPECT_EQ(e.changeGlobalOptionWithNewOptions({{"max-overall-download-limit", "1K"}}), -1);
    EXPECT_FALSE(e.getGlobalStatus());
    EXPECT_EQ(e.changePosition(gid, 0, 0), -1);
    EXPECT_EQ(e.shutdownByforce(false), -1);
    EXPECT_EQ(e.getSatusByGid(gid), -1);
    EXPECT_EQ(e.getTotalLengthByGid(gid), -1);
    EXPECT_EQ(e.getCompletedLengthByGid(gid), -1);
    EXPECT_EQ(e.getUploadLengthByGid(gid), -1);
    EXPECT_FALSE(e.getBitfieldByGid(gid));
    EXPECT_EQ(e.getDownloadSpeedByGid(gid), -1);
    EXPECT_EQ(e.getUploadSpeedByGid(gid), -1);
    EXPECT_FALSE(e.getInfoHashByGid(gid));
    EXPECT_EQ(e.getPieceLengthByGid(gid), 0u);
    EXPECT_EQ(e.getNumberOfPiecesByGid(gid), -1);
    EXPECT_EQ(e.getConnectionsByGid(gid), -1);
    EXPECT_EQ(e.getErrorCodeByGid(gid), -1);
    EXPECT_FALSE(e.getFollowedByGid(gid));
    EXPECT_FALSE(e.getFollowingByGid(gid));
    EXPECT_FALSE(e.getBelongsToGid(gid));
    EXPECT_FALSE(e.getFilesByGid(gid));
    EXPECT_EQ(e.getNumberOfFilesByGid(gid), -1);
    EXPECT_FALSE(e.getFileByIndex(1, gid));
    EXPECT_FALSE(e.getBtMetaInfoByGid(gid));
    EXPECT_FALSE(e.getOptionByName("dir", gid));
    EXPECT_FALSE(e.getOptionsByGid(gid));
    // Nothing was cached on the way.
    EXPECT_EQ(e.getDownloadHandleByGid(gid), nullptr);
    EXPECT_EQ(e.deleteDownloadHandleByGid(gid), -1);
}

TEST_F(EngineTest, DefaultEngineRunsIdleUntilStoppedAndAnswersQuickly) {
    engine = Enginehall::init();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->aria2Queue()->label(), "com.brantoly.Tovel.gcd.enginehall");
    // aria2's own defaults: no RPC, the working folder as download folder.
    EXPECT_EQ(engine->getGlobalOptionByName("enable-rpc"), "false");
    EXPECT_EQ(engine->getGlobalOptionByName("max-concurrent-downloads"), "5");

    // With keep-running on, the loop idles instead of returning, and a host
    // call does not wait out its one-second poll.
    std::this_thread::sleep_for(1500ms);
    for (int i = 0; i < 20; ++i) {
        std::unique_ptr<EHGlobalStatus> status;
        auto took = timed([&] { status = engine->getGlobalStatus(); });
        ASSERT_TRUE(status);
        EXPECT_EQ(status->numberOfActive(), 0);
        EXPECT_LT(took, 250ms) << "call " << i;
        std::this_thread::sleep_for(30ms);
    }
    auto took = timed([&] { engine->stop(); });
    EXPECT_LT(took, 2s);  // no download: the first check ends the wait
    expectNoEngineAnswers(*engine);
    EXPECT_LT(timed([&] { engine->stop(); }), 50ms);  // a second stop does nothing
}

TEST_F(EngineTest, DownloadEventsArePrinted) {
    start();
    testing::internal::CaptureStdout();
    auto gid = engine->addUri({server().url("small.bin")}, {});
    ASSERT_TRUE(gid);
    bool done = waitForStatus(*gid, EHDownloadStatusComplete);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    EXPECT_NE(out.find("event is 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("event is 4\n"), std::string::npos) << out;
    EXPECT_EQ(fs::file_size(downloads() / "small.bin"), 64u * 1024);
}

TEST_F(EngineTest, StopPausesActiveDownloadsAndLeavesThemResumable) {
    start();
    auto a = addActiveSlowDownload("a.bin");
    auto b = addActiveSlowDownload("b.bin");
    // Let some bytes arrive so that there is something to resume.
    ASSERT_TRUE(waitForProgress(a));
    ASSERT_TRUE(waitForProgress(b));
    auto took = timed([&] { engine->stop(); });
    EXPECT_LT(took, 5s);
    for (const char* name : {"a.bin", "b.bin"}) {
        EXPECT_TRUE(fs::exists(downloads() / name)) << name;
        EXPECT_TRUE(fs::exists(downloads() / (std::string(name) + ".aria2"))) << name;
    }
    expectNoEngineAnswers(*engine);
}

TEST_F(EngineTest, ShutdownByForceReturnsAtOnceAndStopFinalises) {
    start();
    addActiveSlowDownload();
    int rc = -2;
    auto took = timed([&] { rc = engine->shutdownByforce(true); });
    EXPECT_EQ(rc, 0);
    EXPECT_LT(took, 500ms);
    EXPECT_LT(timed([&] { engine->stop(); }), 5s);
    expectNoEngineAnswers(*engine);
}

TEST_F(EngineTest, RefusedOptionsLeaveTheBridgeWithoutEngine) {
    start({{"max-connection-per-server", "not-a-number"}});
    ASSERT_TRUE(engine);
    expectNoEngineAnswers(*engine);
    engine->stop();
    engine->stop();
}

TEST_F(EngineTest, OneEnginePerProcess) {
    start();
    auto gid = engine->addUri({server().url("small.bin")}, {});
    ASSERT_TRUE(gid);

    // While the first holds the engine.
    testing::internal::CaptureStderr();
    auto second = Enginehall::init();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(second);
    EXPECT_NE(err.find("another bridge holds"), std::string::npos) << err;
    expectNoEngineAnswers(*second);
    second->stop();  // must leave the first one's library alone
    second.reset();
    EXPECT_TRUE(waitForStatus(*gid, EHDownloadStatusComplete));
    EXPECT_TRUE(engine->getGlobalStatus());

    // After it was stopped.
    engine->stop();
    testing::internal::CaptureStderr();
    auto third = Enginehall::initWithOptions({{"dir", downloads().string()}});
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be started again"), std::string::npos) << err;
    expectNoEngineAnswers(*third);
    third->stop();
}

TEST_F(EngineTest, StopOnTheEngineQueueDoesNothingAndDoesNotDeadlock) {
    start();
    ASSERT_EQ(engine->shutdownByforce(false), 0);
    // The loop occupies the queue until it has returned; a task queued now
    // runs after it.
    std::promise<std::string> seen;
    testing::internal::CaptureStderr();
    engine->aria2Queue()->async([e = engine, &seen] {
        e->stop();
        seen.set_value(platform::dispatch::currentQueueLabel());
    });
    auto f = seen.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.get(), "com.brantoly.Tovel.gcd.enginehall");
    EXPECT_NE(err.find("must not be called on the engine queue"), std::string::npos) << err;
    // From another thread it finalises as usual; concurrent and repeated
    // stops neither deadlock nor finalise twice.
    std::thread other([e = engine] { e->stop(); });
    engine->stop();
    other.join();
    expectNoEngineAnswers(*engine);
}

TEST_F(EngineTest, TheLoopKeepsTheBridgeAlive) {
    start();
    std::weak_ptr<Enginehall> weak = engine;
    engine.reset();
    std::this_thread::sleep_for(200ms);
    engine = weak.lock();
    ASSERT_TRUE(engine);
    auto gid = engine->addUri({server().url("small.bin")}, {});
    ASSERT_TRUE(gid);
    EXPECT_TRUE(waitForStatus(*gid, EHDownloadStatusComplete));
    engine->stop();
    std::weak_ptr<Enginehall> after = engine;
    engine.reset();
    EXPECT_TRUE(testkit::waitFor([&] { return after.expired(); }));
}

}  // namespace
}  // namespace enginehall_test
