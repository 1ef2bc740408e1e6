// The four added download lists: waiting, stopped, failed and completed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fixture.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"

namespace libaria2_test {
namespace {

using Gids = std::vector<aria2::A2Gid>;

// Filled by position in lists(), so the order of these members must match the order of the calls
// there.
struct Lists {
    Gids active, waiting, stopped, error, completed;
};

// Takes the five lists with no engine pass between them, so they describe the same moment and can
// be compared with each other.
Lists lists(aria2::Session* s)
{
    return {aria2::getActiveDownload(s), aria2::getWaitingDownload(s), aria2::getStoppedDownload(s),
            aria2::getErrorDownload(s), aria2::getCompletedDownload(s)};
}

bool contains(const Gids& gids, aria2::A2Gid gid)
{
    return std::find(gids.begin(), gids.end(), gid) != gids.end();
}

// A folder served over loopback HTTP: "slow.bin" trickles at 32 KiB/s per
// connection so a download of it stays active, "small.bin" is whole at once
// from a second server. The served folder sits inside a temporary folder of
// this test, where the servers also leave their port files.
class DownloadLists : public ::testing::Test {
protected:
    // Static because it initialises the member `www` while the fixture is still being built. Both
    // files are written before the servers that offer them are constructed.
    static std::filesystem::path served(const testkit::TempDir& dir)
    {
        dir.writeSized("www/slow.bin", 4 << 20);
        dir.writeSized("www/small.bin", 64 << 10);
        return dir / "www";
    }

    // Adds this test's own download folder to the caller's options, so that a test can read the
    // saved files back from `downloads`.
    SessionPtr session(aria2::KeyVals options = {})
    {
        options.emplace_back("dir", downloads.path().string());
        return makeSession(options);
    }

    // Checks active, queued and stopped downloads alike. The caller owns a handle, so each one is
    // deleted here; a null one is reported with its gid and the loop goes on.
    void expectEveryGidHasAHandle(aria2::Session* s)
    {
        const Lists l = lists(s);
        for (const Gids* gids : {&l.active, &l.waiting, &l.stopped, &l.error, &l.completed}) {
            for (aria2::A2Gid gid : *gids) {
                aria2::DownloadHandle* handle = aria2::getDownloadHandle(s, gid);
                EXPECT_NE(handle, nullptr) << aria2::gidToHex(gid);
                if (handle != nullptr) {
                    aria2::deleteDownloadHandle(handle);
                }
            }
        }
    }

    // The order of these members matters: `www` needs `files`, and both servers need `www`.
    // Destruction runs the other way, so the servers go before the folders they use. Sessions are
    // locals of the tests and are finalised before any of these.
    testkit::TempDir files;
    const std::filesystem::path www = served(files);
    testkit::TempDir downloads;
    // At this rate the 4 MiB of "slow.bin" take 128 s on a single connection, far beyond the 20 s
    // that runUntil waits by default.
    testkit::HttpFileServer slow{www, {.rateLimit = 32 * 1024}};
    testkit::HttpFileServer fast{www};
};

TEST_F(DownloadLists, EmptySessionHasFourEmptyLists)
{
    SessionPtr s = session();
    ASSERT_NE(s, nullptr);
    const Lists l = lists(s.get());
    EXPECT_TRUE(l.waiting.empty());
    EXPECT_TRUE(l.stopped.empty());
    EXPECT_TRUE(l.error.empty());
    EXPECT_TRUE(l.completed.empty());
}

TEST_F(DownloadLists, WaitingListFollowsQueueOrderAndPositionZeroComesFirst)
{
    SessionPtr s = session();
    ASSERT_NE(s, nullptr);
    // This test never runs the engine, so nothing leaves the queue by starting and the order comes
    // from the calls below alone.
    const aria2::A2Gid a = addUri(s.get(), slow.url("slow.bin"));
    const aria2::A2Gid b = addUri(s.get(), slow.url("slow.bin"));
    const aria2::A2Gid c = addUri(s.get(), slow.url("slow.bin"));
    EXPECT_EQ(aria2::getWaitingDownload(s.get()), (Gids{a, b, c}));

    // Position 0 inserts at the front, while addUri's default of -1 appends, as the three calls
    // above did.
    const aria2::A2Gid first = addUri(s.get(), slow.url("slow.bin"), {}, 0);
    EXPECT_EQ(aria2::getWaitingDownload(s.get()), (Gids{first, a, b, c}));
    // The 0 expected here is the new position that changePosition returns, not a success code.
    EXPECT_EQ(aria2::changePosition(s.get(), c, 0, aria2::OFFSET_MODE_SET), 0);
    EXPECT_EQ(aria2::getWaitingDownload(s.get()), (Gids{c, first, a, b}));

    // The list is a copy: removing a waiting download leaves it as it was,
    // and the download leaves the queue without a result record.
    Gids before = aria2::getWaitingDownload(s.get());
    EXPECT_EQ(aria2::removeDownload(s.get(), a), 0);
    EXPECT_EQ(before.size(), 4u);
    EXPECT_EQ(aria2::getWaitingDownload(s.get()), (Gids{c, first, b}));
    EXPECT_TRUE(aria2::getStoppedDownload(s.get()).empty());
    EXPECT_EQ(aria2::getDownloadHandle(s.get(), a), nullptr);
    expectEveryGidHasAHandle(s.get());
}

TEST_F(DownloadLists, PausedRunningDownloadWaitsFirstAndMovesBackWhenResumed)
{
    // With a single slot the second download has to stay queued while the first runs, which allows
    // the exact comparisons below.
    SessionPtr s = session({{"max-concurrent-downloads", "1"}});
    ASSERT_NE(s, nullptr);
    const aria2::A2Gid running = addUri(s.get(), slow.url("slow.bin"));
    const aria2::A2Gid queued = addUri(s.get(), slow.url("slow.bin"));
    ASSERT_TRUE(runUntil(s.get(), [&] { return lists(s.get()).active == Gids{running}; }));
    EXPECT_EQ(aria2::getWaitingDownload(s.get()), Gids{queued});

    // The call requests the pause; the download leaves the active list in a later engine pass, so
    // the loop must run before the queue is checked.
    ASSERT_EQ(aria2::pauseDownload(s.get(), running, true), 0);
    ASSERT_TRUE(runUntil(s.get(), [&] { return !contains(aria2::getActiveDownload(s.get()), running); }));
    // The paused download goes to the front of the queue; the queued one
    // may start in its place meanwhile.
    Gids waiting = aria2::getWaitingDownload(s.get());
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.front(), running);
    EXPECT_EQ(downloadStatus(s.get(), running), aria2::DOWNLOAD_PAUSED);
    expectEveryGidHasAHandle(s.get());

    ASSERT_EQ(aria2::unpauseDownload(s.get(), running), 0);
    // If the queued download took the single slot, the resumed one would have to wait for it to
    // finish, about 128 s on one connection, and the wait below would time out. Removing it frees
    // the slot.
    if (contains(aria2::getActiveDownload(s.get()), queued)) {
        ASSERT_EQ(aria2::removeDownload(s.get(), queued), 0);
    }
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getActiveDownload(s.get()), running); }));
    EXPECT_FALSE(contains(aria2::getWaitingDownload(s.get()), running));
    EXPECT_TRUE(aria2::getErrorDownload(s.get()).empty());
}

TEST_F(DownloadLists, StoppedDownloadsFallIntoCompletedRemovedOrFailedInStopOrder)
{
    SessionPtr s = session();
    ASSERT_NE(s, nullptr);
    // Each download reaches the stopped list before the next is added. That fixes the stop order,
    // which would otherwise depend on how fast each one ended.
    const aria2::A2Gid removed = addUri(s.get(), slow.url("slow.bin"));
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getActiveDownload(s.get()), removed); }));
    ASSERT_EQ(aria2::removeDownload(s.get(), removed), 0);
    // Unlike a queued download, an active one is not gone when removeDownload returns: the engine
    // has to run until it is recorded as stopped.
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getStoppedDownload(s.get()), removed); }));

    const aria2::A2Gid completed = addUri(s.get(), fast.url("small.bin"));
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getStoppedDownload(s.get()), completed); }));

    const aria2::A2Gid failed = addUri(s.get(), fast.url("missing.bin"), {{"max-tries", "1"}});
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getStoppedDownload(s.get()), failed); }));

    const Lists l = lists(s.get());
    EXPECT_TRUE(l.active.empty());
    EXPECT_TRUE(l.waiting.empty());
    // The stopped list holds all three, oldest first. The removed download is in neither of the
    // narrower lists, so its status is what identifies it.
    EXPECT_EQ(l.stopped, (Gids{removed, completed, failed}));
    EXPECT_EQ(l.completed, Gids{completed});
    EXPECT_EQ(l.error, Gids{failed});
    EXPECT_EQ(downloadStatus(s.get(), removed), aria2::DOWNLOAD_REMOVED);
    EXPECT_EQ(downloadStatus(s.get(), completed), aria2::DOWNLOAD_COMPLETE);
    EXPECT_EQ(downloadStatus(s.get(), failed), aria2::DOWNLOAD_ERROR);
    EXPECT_EQ(testkit::readFile(downloads / "small.bin"), testkit::readFile(www / "small.bin"));
    expectEveryGidHasAHandle(s.get());
}

TEST_F(DownloadLists, DownloadRunningAtShutdownIsListedAsFailedAfterRunReturns)
{
    SessionPtr s = session();
    ASSERT_NE(s, nullptr);
    const aria2::A2Gid gid = addUri(s.get(), slow.url("slow.bin"));
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getActiveDownload(s.get()), gid); }));

    // An unforced shutdown. The session keeps running when idle, so this request is what lets the
    // RUN_DEFAULT call below return, with 0. The session stays valid until its pointer is
    // destroyed, so the lists can still be read.
    ASSERT_EQ(aria2::shutdown(s.get(), false), 0);
    EXPECT_EQ(aria2::run(s.get(), aria2::RUN_DEFAULT), 0);

    const Lists l = lists(s.get());
    EXPECT_TRUE(l.active.empty());
    EXPECT_TRUE(contains(l.error, gid));
    EXPECT_TRUE(contains(l.stopped, gid));
    EXPECT_FALSE(contains(l.completed, gid));
    // A download cut off by shutdown counts as an error, not as removed, although nothing went
    // wrong with the transfer.
    EXPECT_EQ(downloadStatus(s.get(), gid), aria2::DOWNLOAD_ERROR);
    expectEveryGidHasAHandle(s.get());
}

TEST_F(DownloadLists, NoResultIsKeptWithMaxDownloadResultZero)
{
    SessionPtr s = session({{"max-download-result", "0"}});
    ASSERT_NE(s, nullptr);
    const aria2::A2Gid done = addUri(s.get(), fast.url("small.bin"));
    const aria2::A2Gid failed = addUri(s.get(), fast.url("missing.bin"), {{"max-tries", "1"}});
    // No stopped list can be waited on here, as no result is ever recorded. The end shows as an
    // empty queue with nothing active; at first both downloads are still queued, so the condition
    // cannot hold too early.
    ASSERT_TRUE(runUntil(s.get(), [&] {
        const Gids active = aria2::getActiveDownload(s.get());
        return aria2::getWaitingDownload(s.get()).empty() && active.empty();
    }));
    // With no record left, the saved file of 65536 bytes is the proof that the download ran to its
    // end.
    EXPECT_EQ(testkit::readFile(downloads / "small.bin").size(), 64u << 10);
    const Lists l = lists(s.get());
    EXPECT_TRUE(l.stopped.empty());
    EXPECT_TRUE(l.error.empty());
    EXPECT_TRUE(l.completed.empty());
    EXPECT_EQ(aria2::getDownloadHandle(s.get(), done), nullptr);
    EXPECT_EQ(aria2::getDownloadHandle(s.get(), failed), nullptr);
}

// One JSON-RPC request over HTTP to the engine's own RPC port, sent from a
// thread while this thread keeps the engine's loop running.
std::string rpcCall(aria2::Session* s, int port, const std::string& body)
{
    // Set after `reply` is written, so the loop below can watch for the end of the exchange
    // without touching the string while the client thread may be writing it.
    std::atomic<bool> finished{false};
    std::string reply;
    std::thread client([&] {
        reply = testkit::loopbackExchange(port, "POST /jsonrpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Content-Type: application/json\r\nConnection: close\r\n"
                                                "Content-Length: " +
                                                    std::to_string(body.size()) + "\r\n\r\n" + body);
        finished = true;
    });
    const bool answered = runUntil(s, [&] { return finished.load(); });
    // Without an answer in time, the client may still be blocked on its connection, and join()
    // would then hang. A forced shutdown and up to 5 s more of the loop give the exchange a chance
    // to end.
    if (!answered) {
        aria2::shutdown(s, true);
        runUntil(s, [&] { return finished.load(); }, std::chrono::seconds(5));
    }
    // The thread captures this function's locals by reference, so it must end before `reply` is
    // read and the locals go away.
    client.join();
    return reply;
}

TEST_F(DownloadLists, PurgeEmptiesTheStoppedListsAndLeavesTheQueue)
{
    // The port is chosen before the session exists because it is passed as an option and used
    // again for the request.
    const int port = testkit::freePort();
    SessionPtr s = session({{"enable-rpc", "true"},
                            {"rpc-listen-port", std::to_string(port)},
                            {"rpc-secret", "purge-secret"},
                            {"max-concurrent-downloads", "1"}});
    ASSERT_NE(s, nullptr);
    const aria2::A2Gid done = addUri(s.get(), fast.url("small.bin"));
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getCompletedDownload(s.get()), done); }));
    const aria2::A2Gid failed = addUri(s.get(), fast.url("missing.bin"), {{"max-tries", "1"}});
    ASSERT_TRUE(runUntil(s.get(), [&] { return contains(aria2::getErrorDownload(s.get()), failed); }));
    // Both slots of work above are over, so this download would start during the RPC call. Adding
    // it paused keeps it in the queue, where the purge must leave it.
    const aria2::A2Gid waiting = addUri(s.get(), slow.url("slow.bin"), {{"pause", "true"}});

    const std::string reply =
        rpcCall(s.get(), port,
                R"({"jsonrpc":"2.0","id":"p","method":"aria2.purgeDownloadResult","params":["token:purge-secret"]})");
    ASSERT_NE(reply.find(R"("result":"OK")"), std::string::npos) << reply;

    const Lists l = lists(s.get());
    EXPECT_TRUE(l.stopped.empty());
    EXPECT_TRUE(l.error.empty());
    EXPECT_TRUE(l.completed.empty());
    EXPECT_EQ(l.waiting, Gids{waiting});
    // The purge drops the result record itself, so the gid of a finished download no longer yields
    // a handle.
    EXPECT_EQ(aria2::getDownloadHandle(s.get(), done), nullptr);
}

}  // namespace
}  // namespace libaria2_test
