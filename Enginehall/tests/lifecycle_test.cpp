// Creating, running and stopping the engine; one engine per test process.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "platform/dispatch.hpp"
#include "testkit/child_process.hpp"

extern char** environ;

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

TEST_F(EngineTest, StopAlsoPausesDownloadsThatStartFromTheWaitingQueue) {
    start({{"max-concurrent-downloads", "2"}});
    std::vector<std::string> gids;
    for (int i = 0; i < 6; ++i) {
        auto g = engine->addUri({slowServer().url("big.bin")}, {{"out", "q" + std::to_string(i) + ".bin"}});
        ASSERT_TRUE(g);
        gids.push_back(*g);
    }
    ASSERT_TRUE(waitForProgress(gids[0]));
    ASSERT_TRUE(waitForProgress(gids[1]));
    // Pausing the two active ones lets the next ones start; those are paused
    // at the following check instead of holding stop() until its bound.
    EXPECT_LT(timed([&] { engine->stop(); }), Enginehall::stopWaitBound / 2);
    EXPECT_TRUE(fs::exists(downloads() / "q0.bin.aria2"));
    EXPECT_TRUE(fs::exists(downloads() / "q1.bin.aria2"));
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

TEST_F(EngineTest, TerminationSignalsHaltTheEngineInsteadOfEndingTheProcess) {
    start();
    auto gid = addActiveSlowDownload("sig.bin");
    ASSERT_TRUE(waitForProgress(gid));
    // Ignored outright.
    ASSERT_EQ(std::raise(SIGPIPE), 0);
    struct sigaction child {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &child), 0);
    EXPECT_EQ(child.sa_handler, SIG_IGN);
    EXPECT_EQ(statusNow(gid), EHDownloadStatusActive);

    // The engine halts its downloads, and its loop returns: a download added
    // afterwards never starts.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(waitForStatus(gid, EHDownloadStatusError, 5s));
    EXPECT_EQ(engine->getErrorCodeByGid(gid), 7);  // halted unfinished
    auto later = engine->addUri({server().url("small.bin")}, {});
    ASSERT_TRUE(later);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(statusNow(*later), EHDownloadStatusWaiting);
    EXPECT_LT(timed([&] { engine->stop(); }), 1s);
    EXPECT_TRUE(fs::exists(downloads() / "sig.bin.aria2"));  // left to resume

    // The process keeps those dispositions once the engine is gone.
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_EQ(std::raise(SIGPIPE), 0);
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
        seen.set_value(e->aria2Queue()->isCurrent() ? e->aria2Queue()->label() : "elsewhere");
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

namespace enginehall_test {
namespace {

// The downloads of a stopped engine resume in an engine of a new process
// from their partial files and control files. The new process is this test
// program again, running the helper below (disabled unless asked for).
constexpr int kDownloads = 20;

TEST_F(EngineTest, StopWithTwentyDownloadsLeavesThemToResumeInANewProcess) {
    start({{"max-concurrent-downloads", "20"}});
    std::vector<std::string> gids;
    for (int i = 0; i < kDownloads; ++i) {
        auto g = engine->addUri({slowServer().url("big.bin")}, {{"out", "d" + std::to_string(i) + ".bin"}});
        ASSERT_TRUE(g);
        gids.push_back(*g);
    }
    for (const auto& g : gids) ASSERT_TRUE(waitForProgress(g)) << g;
    std::this_thread::sleep_for(1500ms);  // some tens of KiB each
    std::vector<std::int64_t> had;
    for (const auto& g : gids) {
        had.push_back(engine->getCompletedLengthByGid(g));
        engine->deleteDownloadHandleByGid(g);
    }

    // Every download paused at the first pass: the wait ends long before its bound.
    EXPECT_LT(timed([&] { engine->stop(); }), Enginehall::stopWaitBound / 2);
    std::string expected;
    for (int i = 0; i < kDownloads; ++i) {
        const std::string name = "d" + std::to_string(i) + ".bin";
        EXPECT_TRUE(fs::exists(downloads() / name)) << name;
        EXPECT_TRUE(fs::exists(downloads() / (name + ".aria2"))) << name;
        expected += name + " " + std::to_string(had[i]) + "\n";
    }
    auto plan = tmp().write("resume-plan.txt", expected);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["ENGINEHALL_RESUME_PLAN"] = plan.string();
    env["ENGINEHALL_RESUME_DIR"] = downloads().string();
    // At 1 KiB/s a download that started over could not catch up with what
    // it had within the helper's wait.
    testkit::HttpFileServer crawl(files(), testkit::HttpFileServerOptions{1024, 0});
    env["ENGINEHALL_RESUME_URL"] = crawl.url("big.bin");
    const auto log = tmp() / "resume.log";
    testkit::ChildProcess child({fs::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=EngineTest.DISABLED_ResumeHelper", "--gtest_also_run_disabled_tests"},
                                {env, log, log, {}});
    // This process ignores SIGCHLD since its engine started, so the child's
    // verdict comes through a file rather than its exit status.
    child.wait(std::chrono::seconds(40));
    const std::string out = testkit::readFile(log);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(EngineTest, DISABLED_ResumeHelper) {
    const char* planPath = std::getenv("ENGINEHALL_RESUME_PLAN");
    ASSERT_NE(planPath, nullptr);
    engine = Enginehall::initWithOptions({{"dir", std::getenv("ENGINEHALL_RESUME_DIR")},
                                          {"max-concurrent-downloads", "20"},
                                          // Resuming on the control file alone, not on the file's size.
                                          {"continue", "false"},
                                          {"split", "1"},
                                          {"max-connection-per-server", "1"}});
    std::ifstream plan(planPath);
    std::string name;
    std::int64_t had = 0;
    int n = 0;
    while (plan >> name >> had) {
        ++n;
        auto gid = engine->addUri({std::getenv("ENGINEHALL_RESUME_URL")}, {{"out", name}});
        ASSERT_TRUE(gid);
        // Resumed: the bytes of the earlier process count from the start.
        ASSERT_TRUE(testkit::waitFor([&] {
            bool resumed = engine->getCompletedLengthByGid(*gid) >= had && statusNow(*gid) == EHDownloadStatusActive;
            engine->deleteDownloadHandleByGid(*gid);
            return resumed;
        })) << name << " had " << had;
    }
    EXPECT_EQ(n, kDownloads);
}

}  // namespace
}  // namespace enginehall_test
