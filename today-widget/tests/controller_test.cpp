// The controller against a real client and a scripted aria2 endpoint. The
// tests make the ticks themselves (updateListStatus) instead of waiting for
// the one-second timer.
#include <gtest/gtest.h>

#include <mutex>

#include "testkit/scripted_ws_server.hpp"
#include "Tovel.hpp"
#include "TovelUserDefault.hpp"
#include "platform/terminal.hpp"
#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"
#include "widget_test_support.hpp"

using namespace std::chrono_literals;
using testkit::ScriptedWsServer;
using testkit::runMainLoopUntil;
using nlohmann::json;
using widget_test::TaskShape;

namespace {

// Drives a TodayViewController through its connection states and task lists, and checks its
// labels, list height and cells. show() writes the settings, builds the controller and stops its
// timer, so time passes only when a test calls tick(). ScriptedAria2 supplies the replies through
// a ScriptedWsServer; they reach the controller only while the main loop runs, which is why a tick
// is followed by waitForStatus or tickForTasks. The client is shared between controllers, so SetUp
// and TearDown both reset it.
std::string text(const char* key) { return platform::Bundle::main().localizedString(key); }
std::string countdownText(std::int64_t seconds) {
    return platform::formatString(text("aria2.status.disconnected"), seconds);
}

// An aria2 stand-in that answers getGlobalStat and tellActive from state
// the test sets, or refuses every request as unauthorized.
class ScriptedAria2 {
public:
    // Looks at the request's id rather than its method, and answers under the same id. A request
    // with another id gets an empty vector, so no reply at all.
    explicit ScriptedAria2(ScriptedWsServer& server) {
        server.setResponder([this](const platform::json::Value& request) -> std::vector<std::string> {
            // Tests change the state while the server may be answering, so the responder and the
            // setters take the same lock.
            std::lock_guard lock(mutex_);
            const std::string id = request["id"].stringValue();
            // Tested before the other cases, so one switch refuses both requests of a tick. This
            // error and the "busy" one below carry the same code, 1, and differ only in their
            // message.
            if (unauthorized_) return {testkit::errorText(id, 1, "Unauthorized")};
            if (failActive_ && id == "tellActive") return {testkit::errorText(id, 1, "busy")};
            if (id == "getGlobalStat") return {testkit::replyText(id, widget_test::globalStatJson(3 << 20, 512 << 10))};
            if (id == "tellActive") return {testkit::replyText(id, active_)};
            return {};
        });
    }
    void setActive(const std::vector<TaskShape>& tasks) {
        std::lock_guard lock(mutex_);
        active_ = widget_test::tasksJson(tasks);
    }
    void setUnauthorized(bool value) {
        std::lock_guard lock(mutex_);
        unauthorized_ = value;
    }
    // tellActive answered with an error: a reply without a list.
    void setActiveFails(bool value) {
        std::lock_guard lock(mutex_);
        failActive_ = value;
    }

private:
    std::mutex mutex_;
    json active_ = json::array();
    bool unauthorized_ = false;
    bool failActive_ = false;
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        widget_test::useFreshSettings();
        Tovel::resetSharedForTesting();
    }

    // Also called by hand in OnlyATextSecretIsSent, so it has to cope with a second run: by then
    // c_ is empty and only the shared reset is repeated.
    void TearDown() override {
        if (c_) {
            c_->viewWillDisappear();
            if (Linkwell* rpc = client()) {
                // The callbacks are still in place here, so the change to disconnected is
                // delivered to a living controller. They are cleared only afterwards; while they
                // hold the controller, c_.reset() alone would not destroy it.
                runMainLoopUntil([&] { return rpc->status() == ConnectionStatus::disconnected; }, 3s);
                // The callbacks hold the controller; let both go.
                rpc->onGlobalStatus = nullptr;
                rpc->onActives = nullptr;
                rpc->onStatusChanged = nullptr;
            }
        }
        c_.reset();
        Tovel::resetSharedForTesting();
    }

    // Writes the external suite and puts a new controller on screen; the
    // test drives its ticks.
    TodayViewController& show(const json& external) {
        // The suites have to be written before viewDidLoad, after which the client either exists
        // for this endpoint or is null. The main suite is left empty, so "UseEmbeddedAria2" does
        // not read true and the external suite is the active one.
        widget_test::writeSuites(json::object(), json(), external);
        c_ = std::make_shared<TodayViewController>(std::nullopt, nullptr);
        c_->loadView();
        c_->viewDidLoad();
        if (Linkwell* rpc = client()) {
            // Count the replies that reached the controller.
            auto actives = rpc->onActives;
            // The controller's own handler runs first and the count goes up after it. A test that
            // sees the new count can therefore rely on the list having been updated. The wrapper
            // goes on after viewDidLoad, since it needs the handler set by then.
            rpc->onActives = [this, actives](Linkwell::TaskList tasks) {
                actives(std::move(tasks));
                ++activeReplies_;
            };
        }
        appear();
        return *c_;
    }
    // Used for the first showing and for each return to the screen. The timer is stopped each
    // time, because viewWillAppear leaves a running one, whose ticks would mix with those of the
    // test and upset the exact countdown numbers.
    void appear() {
        c_->viewWillAppear();
        c_->timer->invalidate();
    }

    // Null when there is no controller or the settings gave it no client. status() does not check
    // for that, so it may be called only when a client exists.
    Linkwell* client() const { return c_ && c_->tovel ? c_->tovel->rpc.get() : nullptr; }
    ConnectionStatus status() const { return client()->status(); }
    bool waitForStatus(ConnectionStatus s) {
        return runMainLoopUntil([&] { return status() == s; });
    }
    void tick() { c_->updateListStatus(); }
    // One tick while connected, until the active-task reply has been handled.
    void tickForTasks() {
        // The count is taken before the tick, so only a reply handled after it ends the wait. This
        // works only while connected: in another state the tick asks for no tasks and the wait
        // runs out.
        const int before = activeReplies_;
        tick();
        ASSERT_TRUE(runMainLoopUntil([&] { return activeReplies_ > before; })) << "no tellActive reply";
    }

    // These helpers lock weak pointers to the views and use the result unchecked, so they need a
    // controller whose view has been loaded and still exists.
    std::string alert() const { return c_->alertLabel.lock()->stringValue(); }
    double listHeight() const { return c_->taskListScrollViewHeightConstraint.lock()->constant(); }
    bool noTaskShown() const { return !c_->noTaskAlertLabel.lock()->isHidden(); }
    std::uint64_t reloads() const { return c_->taskListTableView.lock()->reloadCount(); }

    std::shared_ptr<TodayViewController> c_;
    int activeReplies_ = 0;
};

}  // namespace

// With a wait of 4, three ticks show 3, 2 and 1 and the fourth starts a new attempt, setting both
// the wait and the countdown to 8. The next rounds do the same with 8 and 16, ending at 32.
TEST_F(ControllerTest, CountdownRunsThreeTwoOneThenReconnectsWithADoublingWait) {
    show(widget_test::endpoint(static_cast<std::uint16_t>(testkit::freePort())));
    EXPECT_EQ(alert(), text("aria2.status.connecting"));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    // The change to disconnected hides the speeds and shows the alert label but leaves its text
    // alone; the next tick writes the countdown.
    EXPECT_EQ(alert(), text("aria2.status.connecting")) << "kept until the next tick";
    EXPECT_TRUE(c_->speedView.lock()->isHidden());
    EXPECT_FALSE(c_->alertLabel.lock()->isHidden());

    for (std::int64_t wait : {4, 8, 16}) {
        for (std::int64_t left = wait - 1; left >= 1; --left) {
            tick();
            ASSERT_EQ(alert(), countdownText(left)) << "wait " << wait;
        }
        tick();
        EXPECT_EQ(status(), ConnectionStatus::connecting) << "wait " << wait;
        EXPECT_EQ(alert(), text("aria2.status.connecting"));
        EXPECT_EQ(c_->timeToConnectAria, wait * 2);
        EXPECT_EQ(c_->countdownTimeToConnectAria, wait * 2);
        ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    }
    // Guards the comparisons above: if the localized format dropped its number, every countdown
    // text would be equal and the loop would prove nothing.
    EXPECT_NE(countdownText(3).find('3'), std::string::npos);
}

// The countdown stands at 5 when the view goes away. Coming back connects at once without touching
// it, so after that attempt fails the next tick shows 4, not 3 as after a fresh start or 7 as
// after a restart of the wait of 8.
TEST_F(ControllerTest, LeavingTheScreenKeepsTheCountdownAndComingBackConnectsAtOnce) {
    show(widget_test::endpoint(static_cast<std::uint16_t>(testkit::freePort())));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    for (int i = 0; i < 4; ++i) tick();  // 3, 2, 1, reconnect with a wait of 8
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    for (int i = 0; i < 3; ++i) tick();  // 7, 6, 5
    ASSERT_EQ(alert(), countdownText(5));

    c_->viewWillDisappear();
    EXPECT_EQ(c_->timer, nullptr);
    appear();
    EXPECT_EQ(status(), ConnectionStatus::connecting);
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    tick();
    EXPECT_EQ(alert(), countdownText(4));
}

// Two refused rounds bring the wait to 16 before the server accepts: four ticks use up the wait of
// 4, eight more the wait of 8. Only a wait that has grown can show that the connected tick puts it
// back to 4.
TEST_F(ControllerTest, ConnectedTickResetsTheWaitAndSendsExactlyTwoRequests) {
    ScriptedWsServer server(ScriptedWsServer::Options{ScriptedWsServer::Handshake::refuse});
    ScriptedAria2 aria2(server);
    show(widget_test::endpoint(server.port()));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    for (int i = 0; i < 4; ++i) tick();  // reconnect, wait 8: refused again
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    server.setHandshake(ScriptedWsServer::Handshake::accept);
    for (int i = 0; i < 8; ++i) tick();  // reconnect, wait 16: accepted
    ASSERT_EQ(c_->timeToConnectAria, 16);
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));

    // Clears what the server has recorded, so that the count of two below covers this single tick.
    server.clearReceived();
    tickForTasks();
    EXPECT_EQ(c_->timeToConnectAria, 4);
    EXPECT_EQ(c_->countdownTimeToConnectAria, 4);
    const auto sent = server.received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].binary);
    EXPECT_EQ(sent[0].json["method"].stringValue(), "aria2.getGlobalStat");
    EXPECT_EQ(sent[1].json["method"].stringValue(), "aria2.tellActive");
    EXPECT_EQ(sent[1].json["params"][0].stringValue(), "token:s3cret");
    EXPECT_EQ(c_->downloadSpeedLabel.lock()->stringValue(), "3.00 MB/s");
    EXPECT_EQ(c_->uploadSpeedLabel.lock()->stringValue(), "512 KB/s");

    server.dropConnection();
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    tick();
    // 3 follows from the reset wait of 4; without the reset the countdown would go on from 16 and
    // show 15.
    EXPECT_EQ(alert(), countdownText(3));
}

// The socket opens even with a wrong secret, so the status is connected first and turns to
// unauthorized only when a request of the first tick is refused.
TEST_F(ControllerTest, RefusedSecretShowsUnauthorizedAndIsNeverRetried) {
    ScriptedWsServer server;
    ScriptedAria2 aria2(server);
    aria2.setUnauthorized(true);
    show(widget_test::endpoint(server.port(), "wrong"));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    tick();
    ASSERT_TRUE(waitForStatus(ConnectionStatus::unauthorized));
    EXPECT_EQ(alert(), text("aria2.status.unauthorized"));
    EXPECT_FALSE(c_->alertLabel.lock()->isHidden());
    EXPECT_TRUE(c_->speedView.lock()->isHidden());
    EXPECT_TRUE(c_->taskListTableView.lock()->isHidden());
    EXPECT_EQ(listHeight(), 0);

    testkit::runMainLoopFor(100ms);  // the second refusal
    // Taken after both refusals are in. Ten ticks are more than the first wait of 4, so a
    // countdown running in this state would have led to a new connection or new requests by then.
    const auto requests = server.receivedCount();
    for (int i = 0; i < 10; ++i) tick();
    testkit::runMainLoopFor(100ms);
    EXPECT_EQ(status(), ConnectionStatus::unauthorized);
    EXPECT_EQ(server.receivedCount(), requests);
    EXPECT_EQ(server.connectionCount(), 1u);
}

// A host with a space in it yields no client. The rendered screen is compared as a whole, so any
// label, height or visibility touched by a tick or by leaving and returning would show.
// numberOfActive stays at -1, its value before any reply.
TEST_F(ControllerTest, WithoutAClientNothingChangesOnScreen) {
    show({{"RPCServerHost", "bad host"}, {"RPCServerPort", "1"}});
    ASSERT_EQ(client(), nullptr);
    auto& root = *c_->view();
    const auto before = platform::views::render(root, 60);
    tick();
    tick();
    c_->viewWillDisappear();
    appear();
    EXPECT_EQ(platform::views::render(root, 60), before);
    EXPECT_EQ(c_->countdownTimeToConnectAria, 4);
    EXPECT_EQ(c_->numberOfActive, -1);
}

TEST_F(ControllerTest, StatusViewFollowsEveryStatusAssignment) {
    ScriptedWsServer server;
    ScriptedAria2 aria2(server);
    show(widget_test::endpoint(server.port()));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    // Needed before the table: this reply takes numberOfActive to 0, and the rows for connected
    // expect the view of an empty list, the no-task label and 3 * 42 = 126.
    tickForTasks();  // an empty first list

    struct Row {
        ConnectionStatus status;
        bool contentShown;
        std::string alertText;
        bool noTask;
        double height;
    };
    // The order of the rows matters, since the alert text carries over. Only connecting and
    // unauthorized write it; connected hides the label with the old text in it, and disconnected
    // shows the label again with whatever was written last.
    const Row table[] = {
        {ConnectionStatus::connecting, false, text("aria2.status.connecting"), false, 0},
        {ConnectionStatus::connected, true, text("aria2.status.connecting"), true, 126},
        {ConnectionStatus::unauthorized, false, text("aria2.status.unauthorized"), false, 0},
        {ConnectionStatus::disconnected, false, text("aria2.status.unauthorized"), false, 0},
        {ConnectionStatus::connected, true, text("aria2.status.unauthorized"), true, 126},
    };
    for (const auto& row : table) {
        // Sets the status directly, without any traffic, so the socket stays open and the ticks
        // after the loop can still use it.
        client()->setStatus(row.status);
        const auto n = static_cast<int>(row.status);
        EXPECT_EQ(!c_->speedView.lock()->isHidden(), row.contentShown) << n;
        EXPECT_EQ(!c_->separateLine.lock()->isHidden(), row.contentShown) << n;
        EXPECT_EQ(!c_->taskListTableView.lock()->isHidden(), row.contentShown) << n;
        EXPECT_EQ(c_->alertLabel.lock()->isHidden(), row.contentShown) << n;
        EXPECT_EQ(alert(), row.alertText) << n;
        EXPECT_EQ(noTaskShown(), row.noTask) << n;
        EXPECT_EQ(listHeight(), row.height) << n;
    }

    // Back after a drop with the same two tasks: 42 per task at once.
    aria2.setActive({{"a.iso", 10}, {"b.iso", 20}});
    tickForTasks();
    server.dropConnection();
    ASSERT_TRUE(waitForStatus(ConnectionStatus::disconnected));
    EXPECT_EQ(listHeight(), 0);
    // Shortens the wait, so that the next tick reconnects instead of the fourth.
    c_->countdownTimeToConnectAria = 1;
    tick();
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    // No tick has run since the reconnection, so no new list was asked for: 2 * 42 = 84 comes from
    // the count remembered from before the drop.
    EXPECT_EQ(listHeight(), 84);
    EXPECT_FALSE(noTaskShown());
}

TEST_F(ControllerTest, FirstRepliesReloadTheList) {
    ScriptedWsServer server;
    ScriptedAria2 aria2(server);
    show(widget_test::endpoint(server.port()));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    auto table = c_->taskListTableView.lock();
    EXPECT_EQ(table->rowHeight(), 42);
    EXPECT_EQ(table->numberOfRows(), 3) << "blank rows before any reply";

    // First reply: no tasks.
    tickForTasks();
    // The first reply reloads even though it is empty, because numberOfActive goes from -1 to 0.
    EXPECT_EQ(reloads(), 1u);
    EXPECT_EQ(c_->numberOfActive, 0);
    EXPECT_EQ(listHeight(), 126);
    EXPECT_TRUE(noTaskShown());
    EXPECT_EQ(table->gridStyleMask(), 2u);
    ASSERT_EQ(table->numberOfRows(), 3);
    for (int i = 0; i < 3; ++i) {
        auto blank = table->view(0, i, true);
        ASSERT_NE(blank, nullptr);
        // The rows of an empty list have a view, but not a task cell, so the cast gives null.
        EXPECT_EQ(std::dynamic_pointer_cast<TodayTaskCellView>(blank), nullptr);
    }

    // Then two.
    aria2.setActive({{"first.iso", 25, 100}, {"second", 5, 10, true}});
    tickForTasks();
    EXPECT_EQ(reloads(), 2u);
    EXPECT_EQ(listHeight(), 84);
    EXPECT_FALSE(noTaskShown());
    EXPECT_EQ(table->gridStyleMask(), 0u);
    const auto shown = widget_test::rows(*c_);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "first.iso");
    // Progress is completed over total in percent: 25 of 100 gives 25, and 5 of 10 below gives 50.
    // The separator is hidden in the last row only.
    EXPECT_EQ(shown[0].progress, 25);
    EXPECT_FALSE(shown[0].torrentMark);
    EXPECT_TRUE(shown[0].separatorShown);
    EXPECT_EQ(shown[1].title, "second");
    EXPECT_EQ(shown[1].progress, 50);
    EXPECT_TRUE(shown[1].torrentMark);
    EXPECT_FALSE(shown[1].separatorShown);
}

// Both replies hold two tasks, so the second one rewrites the existing cells and the reload count
// stays at 1. The torrent mark moves from row 0 to row 1, which checks that it is cleared as well
// as set.
TEST_F(ControllerTest, SameCountUpdatesRowsInPlaceAndReusedCellsDropTheTorrentMark) {
    ScriptedWsServer server;
    ScriptedAria2 aria2(server);
    show(widget_test::endpoint(server.port()));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    aria2.setActive({{"torrent", 1, 4, true}, {"plain.bin", 1, 2}});
    tickForTasks();
    auto firstCell = widget_test::cellAt(*c_, 0);
    ASSERT_TRUE(widget_test::rows(*c_)[0].torrentMark);

    aria2.setActive({{"other.bin", 0, 0}, {"next.tar", 3, 4, true}});
    tickForTasks();
    EXPECT_EQ(reloads(), 1u);
    EXPECT_EQ(widget_test::cellAt(*c_, 0), firstCell) << "same cell, new task";
    const auto shown = widget_test::rows(*c_);
    EXPECT_EQ(shown[0].title, "other.bin");
    EXPECT_FALSE(shown[0].torrentMark) << "the torrent mark of the earlier task is gone";
    // A total of 0 gives no percentage; the cell then has -1 as its progress and "Unknown" as its
    // text.
    EXPECT_EQ(shown[0].progress, -1);
    EXPECT_EQ(shown[0].progressText, "Unknown");
    EXPECT_TRUE(shown[0].separatorShown);
    EXPECT_EQ(shown[1].title, "next.tar");
    EXPECT_TRUE(shown[1].torrentMark);
    EXPECT_FALSE(shown[1].separatorShown);

    // A reload hands the cells out again from the pool: no stale marks.
    aria2.setActive({{"only.iso", 1, 2}});
    // The count goes from 2 to 1 and then to 3, and each change forces a reload. None of these
    // tasks is a torrent, so a mark found below could only be left over from a cell's earlier use.
    tickForTasks();
    aria2.setActive({{"a", 1, 2}, {"b", 1, 2}, {"c", 1, 2}});
    tickForTasks();
    for (const auto& row : widget_test::rows(*c_)) EXPECT_FALSE(row.torrentMark) << row.title;
}

// The error still reaches the controller's handler, or tickForTasks would time out. "busy" must
// neither clear the rows nor count as unauthorized. The responder tests failActive_ first, so
// "never.iso" is not sent.
TEST_F(ControllerTest, AReplyWithoutAListChangesNothing) {
    ScriptedWsServer server;
    ScriptedAria2 aria2(server);
    show(widget_test::endpoint(server.port()));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    aria2.setActive({{"kept.iso", 1, 4}, {"also.iso", 3, 4}});
    tickForTasks();
    aria2.setActive({{"never.iso", 1, 2}});
    aria2.setActiveFails(true);
    tickForTasks();
    EXPECT_EQ(reloads(), 1u);
    EXPECT_EQ(widget_test::titles(*c_), (std::vector<std::string>{"kept.iso", "also.iso"}));
    EXPECT_EQ(listHeight(), 84);
    EXPECT_EQ(status(), ConnectionStatus::connected);
}

TEST_F(ControllerTest, OnlyATextSecretIsSent) {
    const std::pair<json, std::string> cases[] = {
        {"s3cret", "token:s3cret"}, {42, "token:"}, {json::array({"s3cret"}), "token:"}, {"", "token:"}, {json(), "token:"},
    };
    // Each pass has its own server and port and must end with TearDown(), which closes the client
    // before the server goes out of scope and resets the shared one, so the next show() reads the
    // new suite. A null secret means that the key is left out.
    for (const auto& [secret, token] : cases) {
        ScriptedWsServer server;
        ScriptedAria2 aria2(server);
        json suite = widget_test::endpoint(server.port());
        if (secret.is_null()) suite.erase("RPCServerSecret"); else suite["RPCServerSecret"] = secret;
        show(suite);
        ASSERT_TRUE(waitForStatus(ConnectionStatus::connected)) << secret.dump();
        tick();
        EXPECT_EQ(server.waitForRequest(0)["params"][0].stringValue(), token) << secret.dump();
        TearDown();
    }
}

TEST_F(ControllerTest, ListSettingsAreReadAtEveryReply) {
    ScriptedWsServer server;
    ScriptedAria2 aria2(server);
    json suite = widget_test::endpoint(server.port());
    show(suite);
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    aria2.setActive({{"ten", 10, 100}, {"unknown", 0, 0}, {"ninety", 90, 100}});

    struct Case {
        json sorted;
        json count;
        std::vector<std::string> titles;
    };
    // Sorting puts the highest progress first and unknown progress last. A count of 0 or less sets
    // no limit, and 7 is more than the three tasks there are. With both settings the sorting comes
    // first: a limit of 1 keeps "ninety", not "ten". The text "yes" does not count as true.
    const Case cases[] = {
        {true, json(), {"ninety", "ten", "unknown"}},
        {false, json(), {"ten", "unknown", "ninety"}},
        {json(), 0, {"ten", "unknown", "ninety"}},
        {json(), -2, {"ten", "unknown", "ninety"}},
        {json(), 3, {"ten", "unknown", "ninety"}},
        {json(), 7, {"ten", "unknown", "ninety"}},
        {json(), 2, {"ten", "unknown"}},
        {true, 1, {"ninety"}},
        {"yes", json(), {"ten", "unknown", "ninety"}},
    };
    for (const auto& c : cases) {
        json values = suite;
        if (!c.sorted.is_null()) values["TodayEnableTasksSortedByProgress"] = c.sorted;
        if (!c.count.is_null()) values["TodayTasksNumber"] = c.count;
        // Rewrites the suite under a running controller; the very next reply has to follow it,
        // without a new view or connection.
        widget_test::writeSuites(json::object(), json(), values);
        tickForTasks();
        EXPECT_EQ(widget_test::titles(*c_), c.titles) << values.dump();
        EXPECT_EQ(c_->numberOfActive, static_cast<std::int64_t>(c.titles.size()));
        EXPECT_EQ(listHeight(), 42.0 * static_cast<double>(c.titles.size()));
    }
}

TEST_F(ControllerTest, ALaterControllerTakesOverTheSharedClient) {
    ScriptedWsServer server;
    ScriptedAria2 aria2(server);
    auto& first = show(widget_test::endpoint(server.port()));
    ASSERT_TRUE(waitForStatus(ConnectionStatus::connected));
    auto second = std::make_shared<TodayViewController>(std::nullopt, nullptr);
    second->loadView();
    // Loading the second view points the shared client's callbacks at it. From here on status
    // changes no longer reach the first controller, though it is still alive and holds the same
    // client.
    second->viewDidLoad();
    EXPECT_EQ(second->tovel, first.tovel);
    client()->setStatus(ConnectionStatus::unauthorized);
    EXPECT_EQ(second->alertLabel.lock()->stringValue(), text("aria2.status.unauthorized"));
    EXPECT_NE(first.alertLabel.lock()->stringValue(), text("aria2.status.unauthorized"));
}

TEST_F(ControllerTest, TextsAndTheCellNibComeFromTheMainBundleWhateverBundleTheViewCameFrom) {
    // A bundle with no resources of its own that only carries the
    // controller's nib; it outlives the controller.
    static const testkit::TempDir empty("tovel-widget-bundle");
    // Static, like the directory it points to, because TearDown uses the controller after this
    // function's locals are gone. Its one nib is borrowed from the main bundle.
    static const platform::Bundle own(empty.path(), {{"TodayViewController", [](platform::views::Object* owner) {
                                                          return platform::Bundle::main().nib("TodayViewController")->instantiate(owner);
                                                      }}});
    widget_test::writeSuites(json::object(), json(), widget_test::endpoint(static_cast<std::uint16_t>(testkit::freePort())));
    c_ = std::make_shared<TodayViewController>(std::nullopt, &own);
    c_->loadView();
    ASSERT_NE(c_->view(), nullptr);
    c_->viewDidLoad();
    appear();
    EXPECT_EQ(alert(), text("aria2.status.connecting"));
    // Rules out a false match: had the lookup failed and returned the key on both sides, the
    // comparison above would still hold.
    EXPECT_NE(alert(), "aria2.status.connecting");
    auto cell = c_->taskListTableView.lock()->makeView(TodayViewController::cellIdentifier, c_.get());
    EXPECT_NE(std::dynamic_pointer_cast<TodayTaskCellView>(cell), nullptr);
}

TEST_F(ControllerTest, AnOpeningThatNeverCompletesLeavesTheTickIdle) {
    ScriptedWsServer server(ScriptedWsServer::Options{ScriptedWsServer::Handshake::stall});
    show(widget_test::endpoint(server.port()));
    ASSERT_TRUE(runMainLoopUntil([&] { return server.tcpConnectionCount() == 1; }));
    // Six ticks are more than the wait of 4, so if ticks counted down while connecting, the fourth
    // would have opened a second connection.
    for (int i = 0; i < 6; ++i) {
        tick();
        testkit::runMainLoopFor(20ms);
    }
    EXPECT_EQ(status(), ConnectionStatus::connecting);
    EXPECT_EQ(c_->timeToConnectAria, 4);
    EXPECT_EQ(c_->countdownTimeToConnectAria, 4);
    EXPECT_EQ(alert(), text("aria2.status.connecting"));
    EXPECT_EQ(server.tcpConnectionCount(), 1u) << "no second attempt while connecting";
}
