// The client against a real aria2c and a loopback HTTP file server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Linkwell/Linkwell.hpp"
#include "testkit/scripted_ws_server.hpp"
#include "testkit/aria2c.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/torrent.hpp"

using namespace std::chrono_literals;

namespace {

// The pointer leads into the given vector, so it is valid only while that list lives. With
// duplicate titles the first one wins, and a task without a title never matches.
const Aria2Task* findTitle(const std::vector<Aria2Task>& tasks, const std::string& title) {
    auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Aria2Task& t) { return t.title == title; });
    return it == tasks.end() ? nullptr : &*it;
}

// Gives every test its own file server, aria2c process and connected client. The client's
// callbacks store each reply in an optional slot, and await() runs the main loop until the slot is
// filled and then empties it, which turns a request and its later answer into two plain lines of a
// test.
class Aria2cClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 8 << 20 is 8388608 bytes, 256 times the rate limit set below, while the 20000 bytes of
        // the small file are less than one such limit.
        files.writeSized("www/slow.bin", 8 << 20);
        files.writeSized("www/small.bin", 20000);
        testkit::HttpFileServerOptions httpOptions;
        httpOptions.rateLimit = 32 * 1024;  // the slow one stays active for minutes
        // Served from a folder below our own: the server keeps a file of its
        // own beside the folder it serves.
        http = std::make_unique<testkit::HttpFileServer>(files.path() / "www", httpOptions);
        startAria2();
    }

    // (Re)starts aria2c with more arguments and connects a client to it.
    void startAria2(std::vector<std::string> extraArgs = {}) {
        // Assigning a new object to aria2 would build it before the old one is destroyed. The
        // resets end the client first, then its process, so that two processes never share the
        // download folder.
        client.reset();
        aria2.reset();
        testkit::Aria2cOptions options;
        options.dir = downloads.path();
        options.extraArgs = std::move(extraArgs);
        aria2 = std::make_unique<testkit::Aria2c>(options);
        client = connected(aria2->wsUrl(), aria2->secret());

        // The callbacks belong to the client object, so a restart has to set them again on the new
        // one.
        client->onAddUris = [this](bool ok) { added = ok; };
        // An absent list is stored as an empty one. A slot without a value therefore means that no
        // reply has come yet, and await() can tell the two apart.
        client->onActives = [this](Linkwell::TaskList t) { actives = t.value_or(std::vector<Aria2Task>{}); };
        client->onWaitings = [this](Linkwell::TaskList t) { waitings = t.value_or(std::vector<Aria2Task>{}); };
        client->onStoppeds = [this](Linkwell::TaskList t) { stoppeds = t.value_or(std::vector<Aria2Task>{}); };
    }

    // Waits for a value that a callback stores, and takes it; gives up at
    // once when the client's connection ends.
    template <typename T>
    std::optional<T> await(std::optional<T>& slot, std::chrono::milliseconds timeout = 10s) {
        // The test on client guards against a null pointer, and the one on its status saves the
        // full time limit when no reply can come any more.
        testkit::runMainLoopUntil(
            [&] { return slot.has_value() || (client && client->status() == ConnectionStatus::disconnected); },
            timeout);
        // Emptying the slot makes the next await() wait for a new reply. A value stored before the
        // call is returned at once, and of two replies that came before it only the later is left.
        return std::exchange(slot, std::nullopt);
    }

    // Returns a client without callbacks: the caller sets those it needs. As the function returns
    // a value, it has to use EXPECT, since the ASSERT macros work only in functions returning
    // void.
    static std::unique_ptr<Linkwell> connected(const std::string& url, const std::string& secret) {
        auto c = Linkwell::init(url, secret);
        EXPECT_TRUE(c);
        c->connect();
        EXPECT_TRUE(testkit::runMainLoopUntil([&] { return c->status() == ConnectionStatus::connected; }));
        return c;
    }

    // Adds a download, waits for the acknowledgement and then looks the title up in all three
    // lists, because the acknowledgement is only a bool. With name "slow.bin" and the option
    // out=other.bin it searches for "other.bin". Titles should be unique within a test, as the
    // first match gives the gid.
    std::string addAndGetGid(const std::string& name, const std::optional<Linkwell::OptionSet>& options = {}) {
        client->add(http->url(name), options);
        EXPECT_EQ(await(added), true);
        // The gid comes from the lists, where the download has the name it
        // is saved under.
        const std::string title = options && options->count("out") ? options->at("out") : name;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The three requests go out together. Each reply has its own slot, so the order of
            // arrival does not matter.
            client->tellActive();
            client->tellWaiting();
            client->tellStopped();  // a small one may be done already
            for (auto* slot : {&actives, &waitings, &stoppeds}) {
                if (auto list = await(*slot)) {
                    if (auto t = findTitle(*list, title)) return *t->gid;
                }
            }
            // A new download may be in none of the lists for a moment, so the round is repeated,
            // with at least 5 s of pauses over 100 rounds.
            testkit::runMainLoopFor(50ms);
        }
        // Records the failure without leaving the test; the caller goes on with an empty gid.
        ADD_FAILURE() << title << " never listed";
        return {};
    }

    // Polls a list until `pred` holds for it.
    bool pollList(void (Linkwell::*tell)(), std::optional<std::vector<Aria2Task>>& slot,
                  const std::function<bool(const std::vector<Aria2Task>&)>& pred) {
        // Every round sends a new request, because a list is a snapshot and does not change after
        // its arrival. The predicate is not called in a round that brought no list.
        for (int attempt = 0; attempt < 100; ++attempt) {
            (client.get()->*tell)();
            auto list = await(slot);
            if (list && pred(*list)) return true;
            testkit::runMainLoopFor(50ms);
        }
        // No failure is recorded here, so callers wrap the call in ASSERT_TRUE or EXPECT_TRUE.
        return false;
    }

    // Members are destroyed in reverse order: the client goes before aria2c, then the file server,
    // and the folders that both work in go last. Keep this order when adding members.
    testkit::TempDir files{"linkwell-served"};
    testkit::TempDir downloads{"linkwell-downloads"};
    std::unique_ptr<testkit::HttpFileServer> http;
    std::unique_ptr<testkit::Aria2c> aria2;
    std::unique_ptr<Linkwell> client;
    std::optional<bool> added;
    std::optional<std::vector<Aria2Task>> actives, waitings, stoppeds;
};

}  // namespace

// Takes one slow download through its whole life; each step relies on the state the one before it
// left.
TEST_F(Aria2cClientTest, AddListPauseUnpauseGetUrisRemove) {
    const std::string gid = addAndGetGid("slow.bin");
    // aria2 writes its 64-bit gid as 16 hexadecimal digits.
    ASSERT_EQ(gid.size(), 16u);

    // Waiting for the first bytes, and not just for the status, is what lets progress() be above 0
    // further down.
    ASSERT_TRUE(pollList(&Linkwell::tellActive, actives, [&](const auto& list) {
        auto t = findTitle(list, "slow.bin");
        return t && t->status == "active" && t->completedLength > 0;
    }));
    // pollList() shows its list only to the predicate, so another one is fetched for the detailed
    // checks. It must stay alive as long as task points into it.
    client->tellActive();
    const auto activeList = await(actives);
    ASSERT_TRUE(activeList);
    const Aria2Task* task = findTitle(*activeList, "slow.bin");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->isBtTask, false);
    EXPECT_EQ(task->filePath, (downloads.path() / "slow.bin").string());
    // dirPath() drops the last part and ends in a slash: "/tmp/d/slow.bin" gives "/tmp/d/".
    EXPECT_EQ(task->dirPath(), downloads.path().string() + "/");
    EXPECT_EQ(task->totalLength, 8 << 20);
    EXPECT_EQ(task->fileSize, 8 << 20);
    // With 1048576 of 8388608 bytes done, progress() gives 12.5. The rate limit keeps the value
    // well below 100 here.
    EXPECT_GT(task->progress(), 0);
    EXPECT_LT(task->progress(), 100);
    // The outer list has one entry per file, the inner one the URIs of that file. The inner list
    // need only be non-empty, as its length is not what is tested.
    ASSERT_TRUE(task->uris && task->uris->size() == 1 && !task->uris->at(0).empty());
    EXPECT_EQ(task->uris->at(0).at(0), http->url("slow.bin"));

    std::optional<std::vector<std::string>> uris;
    client->onGetUris = [&](std::vector<std::string> u) { uris = std::move(u); };
    client->getUris(gid);
    auto got = await(uris);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->at(0), http->url("slow.bin"));

    std::optional<bool> paused, unpaused;
    client->onPause = [&](bool ok) { paused = ok; };
    client->onUnpause = [&](bool ok) { unpaused = ok; };
    client->pause(gid);
    EXPECT_EQ(await(paused), true);
    EXPECT_TRUE(pollList(&Linkwell::tellWaiting, waitings, [&](const auto& list) {
        auto t = findTitle(list, "slow.bin");
        return t && t->status == "paused";
    }));
    client->unpause(gid);
    EXPECT_EQ(await(unpaused), true);
    EXPECT_TRUE(pollList(&Linkwell::tellActive, actives, [&](const auto& list) { return findTitle(list, "slow.bin"); }));
    // Well formed but not in use, so the request itself fails. The same callback reports it, and
    // its slot is free again because await() emptied it.
    client->pause("ffffffffffffffff");  // unknown gid
    EXPECT_EQ(await(paused), false);

    std::optional<bool> removedActive, removedOther;
    client->onRemoveActive = [&](bool ok) { removedActive = ok; };
    client->onRemoveOther = [&](bool ok) { removedOther = ok; };
    client->removeActive(gid);
    EXPECT_EQ(await(removedActive), true);
    // The test makes no request for this one: the client sends it by itself after the reply to
    // removeActive(), and its outcome comes through onRemoveOther.
    const auto resultRemoved = await(removedOther);  // the follow-up of the remove reply
    ASSERT_TRUE(resultRemoved);
    // Either the result went at once, or it is listed as removed.
    EXPECT_TRUE(pollList(&Linkwell::tellStopped, stoppeds, [&](const auto& list) {
        auto t = findTitle(list, "slow.bin");
        // If the result was removed, the title must be gone from the list; if not, it must still
        // be there with the status "removed".
        return *resultRemoved ? !t : t && t->status == "removed";
    }));
    EXPECT_TRUE(pollList(&Linkwell::tellActive, actives, [&](const auto& list) { return list.empty(); }));
}

// Follows a small download to its end, restarts it from the finished task and then clears the
// results.
TEST_F(Aria2cClientTest, CompletionEventsRestartAndPurge) {
    std::vector<std::string> events;
    // Set before the download is added, so that its start event cannot be missed.
    client->downloadStarted = [&](std::string name) { events.push_back("started " + name); };
    client->downloadCompleted = [&](std::string name, std::string dir) { events.push_back("completed " + name + " in " + dir); };
    client->downloadError = [&](std::string name) { events.push_back("error " + name); };
    addAndGetGid("small.bin");
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return events.size() >= 2; }, 30s)) << testing::PrintToString(events);
    // The start and the completion come close together; each keeps its kind.
    // (At its start an HTTP download may have no file name yet.)
    ASSERT_EQ(events.size(), 2u);
    // rfind with position 0 matches only at the beginning, so this checks the kind of event and
    // leaves the name open.
    EXPECT_EQ(events[0].rfind("started", 0), 0u) << events[0];
    // The event gives the folder without a closing slash, unlike dirPath().
    EXPECT_EQ(events[1], "completed small.bin in " + downloads.path().string());

    ASSERT_TRUE(pollList(&Linkwell::tellStopped, stoppeds, [&](const auto& list) { return findTitle(list, "small.bin"); }));
    client->tellStopped();
    const auto stopped = await(stoppeds);
    // A copy, since the task is needed for both restarts below. The dereference relies on the poll
    // just above having seen the title in the list.
    const Aria2Task task = *findTitle(*stopped, "small.bin");
    EXPECT_EQ(task.status, "complete");
    // Equal lengths, here 20000 of 20000, take the branch of progress() that returns 100 without
    // dividing.
    EXPECT_DOUBLE_EQ(task.progress(), 100);

    std::vector<bool> restarted;
    client->onRestart = [&](bool ok) { restarted.push_back(ok); };
    // Cleared before the restart, so that two events again mean one start and one completion.
    events.clear();
    client->restart(task);
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !restarted.empty(); }));
    EXPECT_EQ(restarted, std::vector<bool>{true});
    // The download runs again, into the same folder (aria2 renames the file).
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return events.size() >= 2; }, 30s)) << testing::PrintToString(events);
    // Only the beginning of the name is compared, because the renamed file no longer has to be
    // called "small.bin".
    EXPECT_EQ(events.back().rfind("completed small", 0), 0u) << events.back();
    EXPECT_NE(events.back().find(" in " + downloads.path().string()), std::string::npos);

    // aria2 may report the completion a moment before it lists the result.
    ASSERT_TRUE(pollList(&Linkwell::tellStopped, stoppeds, [&](const auto& list) {
        // The gid tells the new result from the old one: a restart makes a new download with a gid
        // of its own.
        return std::any_of(list.begin(), list.end(),
                           [&](const Aria2Task& t) { return t.status == "complete" && t.gid != task.gid; });
    }));

    // Restarting the same task again: its old result is gone, so it is refused.
    restarted.clear();
    // The copy still carries the first gid, whose result the first restart removed.
    client->restart(task);
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !restarted.empty(); }));
    EXPECT_EQ(restarted, std::vector<bool>{false});

    std::optional<bool> purged;
    client->onClearCompletedErrorRemoved = [&](bool ok) { purged = ok; };
    client->clearCompletedErrorRemoved();
    EXPECT_EQ(await(purged), true);
    // Under load aria2 can still be filing the restarted download's result
    // when the first purge comes; purge until the list is empty.
    bool empty = false;
    // Each round fetches the list first and purges again only if something is left, so an empty
    // list ends the loop without another request. After 20 rounds the check below fails.
    for (int attempt = 0; attempt < 20 && !empty; ++attempt) {
        client->tellStopped();
        const auto afterPurge = await(stoppeds);
        ASSERT_TRUE(afterPurge);
        empty = afterPurge->empty();
        if (!empty) {
            testkit::runMainLoopFor(100ms);
            client->clearCompletedErrorRemoved();
            EXPECT_EQ(await(purged), true);
        }
    }
    EXPECT_TRUE(empty);
}

// Sets limits and an option first, then reads the global status with exactly one download running.
TEST_F(Aria2cClientTest, SpeedLimitsOptionsAndGlobalStatus) {
    std::optional<bool> global, low;
    client->onGlobalSpeedLimitOK = [&](bool ok) { global = ok; };
    client->onLowSpeedLimitOK = [&](bool ok) { low = ok; };
    client->globalSpeedLimit(0, 512);
    EXPECT_EQ(await(global), true);
    client->lowSpeedLimit(100, 0);
    EXPECT_EQ(await(low), true);
    // A negative limit is refused, and the refusal comes through the same callback as a success.
    client->lowSpeedLimit(-5, 0);
    EXPECT_EQ(await(low), false);
    // change() has no callback of its own here: its result arrives in the low speed slot, which
    // await() has just emptied.
    client->change({{"max-concurrent-downloads", "3"}});  // forwarded as well
    EXPECT_EQ(await(low), true);

    addAndGetGid("slow.bin");
    std::optional<Aria2GlobalStatus> status;
    client->onGlobalStatus = [&](Aria2GlobalStatus s) { status = s; };
    client->getGlobalStatus();
    const auto s = await(status);
    ASSERT_TRUE(s && s->speed);
    // These exact counts hold because the process is new for each test and nothing else was added
    // to it.
    EXPECT_EQ(s->numberOfActiveTask, 1);
    EXPECT_EQ(s->numberOfWaitingTask, 0);
    EXPECT_EQ(s->numberOfStoppedTask, 0);
    // Right after the start nothing may have been measured yet, so 0 is accepted as well.
    EXPECT_GE(s->speed->download, 0);
}

TEST_F(Aria2cClientTest, AddTorrentWithAndWithoutOptions) {
    const auto payload = files.writeSized("payload.iso", 100000);
    const std::string metainfo = testkit::makeTorrent(payload, "", 16384);
    const std::vector<std::uint8_t> bytes(metainfo.begin(), metainfo.end());
    // 48 bytes make 64 Base64 characters, so anything longer needs more than 64.
    ASSERT_GT(bytes.size(), 48u);  // the Base64 text spans several lines
    std::optional<bool> addedTorrent;
    client->onAddTorrent = [&](bool ok) { addedTorrent = ok; };

    // Paused from the start, the torrent goes to the waiting list and stays there for the checks.
    client->add(std::span<const std::uint8_t>(bytes), Linkwell::OptionSet{{"pause", "true"}});
    EXPECT_EQ(await(addedTorrent), true);
    client->tellWaiting();
    const auto waiting = await(waitings);
    ASSERT_TRUE(waiting && waiting->size() == 1);
    const Aria2Task& t = waiting->at(0);
    EXPECT_EQ(t.isBtTask, true);
    EXPECT_EQ(t.title, "payload.iso");
    EXPECT_EQ(t.status, "paused");
    // For a torrent the conversion sets neither of these; it fills title and torrentDirectoryPath
    // instead.
    EXPECT_FALSE(t.filePath || t.fileName);
    // The conversion appends the last-but-one part of the first file's path to the folder. For
    // this single file that part is the download folder's own name: "/tmp/d/payload.iso" with the
    // folder "/tmp/d" gives "/tmp/d/d".
    EXPECT_EQ(t.torrentDirectoryPath, downloads.path().string() + "/" + downloads.path().filename().string());

    std::optional<bool> removed;
    client->onRemoveActive = [&](bool ok) { removed = ok; };
    client->removeActive(*t.gid);  // so that the same torrent can be added again
    EXPECT_EQ(await(removed), true);
    // The acknowledgement can come before aria2 has finished with the old download, which would
    // make it refuse the same torrent as a duplicate.
    testkit::runMainLoopFor(200ms);
    client->add(std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(await(addedTorrent), true);

    // Can be sent like any other bytes, but does not parse as a torrent, so the add must be
    // reported as false.
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', ' ', 't', 'o', 'r', 'r', 'e', 'n', 't'};
    client->add(std::span<const std::uint8_t>(garbage));
    EXPECT_EQ(await(addedTorrent), false);
}

TEST_F(Aria2cClientTest, WaitingListHoldsTheFirstHundred) {
    // Counts successes only, so reaching 150 shows that every add was accepted.
    int acks = 0;
    client->onAddUris = [&](bool ok) { acks += ok ? 1 : 0; };
    // Paused downloads never become active, so all 150 remain in the waiting list. The same URL
    // may be added many times; each add is a download of its own.
    for (int i = 0; i < 150; ++i) client->add(http->url("slow.bin"), Linkwell::OptionSet{{"pause", "true"}});
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return acks == 150; }, 20s));
    client->tellWaiting();
    const auto w = await(waitings);
    ASSERT_TRUE(w);
    // 150 are waiting and 100 come back, so the limit lies in the listing and not in the number of
    // downloads.
    EXPECT_EQ(w->size(), 100u);
}

TEST_F(Aria2cClientTest, WrongSecretIsUnauthorizedAndHttpUrlsWork) {
    // connected() succeeds even with a wrong secret: over an HTTP URL only the first request shows
    // that it is refused.
    auto wrong = connected(aria2->httpUrl(), "not-the-secret");
    bool listed = false;
    wrong->onActives = [&](Linkwell::TaskList) { listed = true; };
    wrong->tellActive();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return wrong->status() == ConnectionStatus::unauthorized; }));
    // The status alone does not show that the callback stays silent, so the loop runs a little
    // longer to let a late call come in.
    testkit::runMainLoopFor(100ms);
    EXPECT_FALSE(listed);
    // The right secret over the same kind of URL.
    auto right = connected(aria2->httpUrl(), aria2->secret());
    // Only a list that is present counts here; an absent one leaves the flag false and the wait
    // below fails.
    right->onActives = [&](Linkwell::TaskList t) { listed = t.has_value(); };
    right->tellActive();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return listed; }));
    EXPECT_EQ(right->status(), ConnectionStatus::connected);
}

// The first round ends the process and client made by SetUp(); the second starts the process again
// and connects a new client before forcing the end.
TEST_F(Aria2cClientTest, ShutdownEndsInTheClosedEvent) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forceShutdown" : "shutdown");
        if (force) {
            aria2->start();
            // The old client's connection is gone, so it is replaced. The new one has no
            // callbacks, which is why onDisconnect is set in every round.
            client = connected(aria2->wsUrl(), aria2->secret());
        }
        bool disconnected = false;
        client->onDisconnect = [&] { disconnected = true; };
        client->shutdown(force);
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return disconnected; }, 15s));
        EXPECT_EQ(client->status(), ConnectionStatus::disconnected);
        // The connection can close before the process has ended, and the next round may start it
        // only after that.
        EXPECT_TRUE(testkit::waitFor([&] { return !aria2->running(); }, 10s));
    }
}

TEST_F(Aria2cClientTest, NameThatIsNotUtf8ShowsWithQuestionMarksAndHidesNothing) {
    // aria2 puts the file name into its replies as the bytes it has.
    const auto inputFile = files.path() / "input.txt";
    {
        // The inner block closes the stream, so the whole text is in the file before aria2c reads
        // it.
        std::ofstream out(inputFile);
        // The byte E9 followed by "-" is not valid UTF-8. The "-" also ends the hexadecimal
        // escape, and the leading spaces mark the second line as an option of the URL above it.
        out << http->url("slow.bin") << "\n  out=caf\xE9-latin1.bin\n";
    }
    // Replaces the client, so the callbacks below have to be set after this call.
    startAria2({"--input-file=" + inputFile.string()});
    std::vector<std::string> events;
    client->downloadStopped = [&](std::string name) { events.push_back("stopped " + name); };
    bool dropped = false;
    client->onDisconnect = [&] { dropped = true; };
    addAndGetGid("small.bin");
    // Saved under another name, so that the two slow downloads can be told apart by title.
    addAndGetGid("slow.bin", Linkwell::OptionSet{{"out", "other.bin"}});

    std::vector<std::string> titles;
    ASSERT_TRUE(pollList(&Linkwell::tellActive, actives, [&](const auto& list) {
        // Refilled in each round and kept outside the lambda, so that a failure prints the titles
        // seen last. Sorting makes the comparison independent of the list's order.
        titles.clear();
        for (const auto& t : list) titles.push_back(t.title.value_or(""));
        std::sort(titles.begin(), titles.end());
        return titles == std::vector<std::string>{"caf?-latin1.bin", "other.bin"};
    })) << testing::PrintToString(titles);
    ASSERT_TRUE(pollList(&Linkwell::tellStopped, stoppeds, [&](const auto& list) { return findTitle(list, "small.bin"); }));

    // Its events carry the repaired name too.
    client->tellActive();
    const auto list2 = await(actives);
    ASSERT_TRUE(list2);
    // Finds the download by its repaired title, then removes it by gid, so the name is never sent
    // back to aria2.
    client->removeActive(*findTitle(*list2, "caf?-latin1.bin")->gid);
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !events.empty(); }));
    // The one bad byte has become one "?". Comparing the whole vector also shows that no other
    // download was reported as stopped.
    EXPECT_EQ(events, std::vector<std::string>{"stopped caf?-latin1.bin"});
    EXPECT_FALSE(dropped);
    EXPECT_EQ(client->status(), ConnectionStatus::connected);
}

// Checks that each removal gives one stop event with the right name and one removed result, also
// when several overlap or other replies come in between.
TEST_F(Aria2cClientTest, RemovedActiveDownloadsAreReportedByName) {
    std::vector<std::string> stopped;
    int resultsRemoved = 0;
    client->downloadStopped = [&](std::string name) { stopped.push_back(name); };
    client->onRemoveOther = [&](bool ok) { resultsRemoved += ok ? 1 : 0; };
    int next = 0;
    // The answer is of no interest; the request only puts another reply between those of the
    // removals.
    client->onGlobalStatus = [](Aria2GlobalStatus) {};
    // One at a time, then several at once; alone, or each with another
    // request sent right after it.
    struct Round {
        int together;
        bool withAnother;
    };
    for (const Round round : {Round{1, false}, Round{1, true}, Round{4, false}, Round{4, true}}) {
        const int together = round.together;
        std::vector<std::string> names, gids;
        for (int i = 0; i < together; ++i) {
            // The counter runs on over all rounds, giving 1, 2, 3 to 6 and 7 to 10, so an event
            // from an earlier round cannot pass for one of this round.
            names.push_back("removed-" + std::to_string(++next) + ".bin");
            gids.push_back(addAndGetGid("slow.bin", Linkwell::OptionSet{{"out", names.back()}}));
        }
        // Each download must be running before it is removed, as the test is about active ones.
        ASSERT_TRUE(pollList(&Linkwell::tellActive, actives, [&](const auto& list) {
            return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
                auto t = findTitle(list, n);
                return t && t->status == "active";
            });
        }));
        // Reset after the adds and just before the removals, so that only this round is counted.
        stopped.clear();
        resultsRemoved = 0;
        for (const auto& gid : gids) {
            client->removeActive(gid);
            if (round.withAnother) client->getGlobalStatus();
        }
        // Events and result removals arrive separately, so both counts have to be complete before
        // the names are compared.
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return stopped.size() == names.size() && resultsRemoved == together; }))
            << testing::PrintToString(stopped) << " " << resultsRemoved;
        // The order of the events is left open. Both lists are sorted as text, so "removed-10.bin"
        // comes before "removed-7.bin" in both.
        std::sort(stopped.begin(), stopped.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(stopped, names);
    }
    // The results went too.
    client->tellStopped();
    const auto left = await(stoppeds);
    ASSERT_TRUE(left);
    // Each round counted its removed results; this confirms it from aria2's own list.
    EXPECT_TRUE(left->empty()) << left->size();
}
