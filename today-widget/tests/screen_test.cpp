// The widget as a person sees it: a real aria2c with a slow local download,
// the external suite written as the host application would, and
// Tovel_Widget running in a terminal (tmux), read back from the screen.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <mutex>
#include <cstdlib>
#include <set>
#include <thread>

#include "TovelUserDefault.hpp"
#include "platform/bundle.hpp"
#include "platform/settings.hpp"
#include "testkit/aria2c.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/scripted_ws_server.hpp"
#include "testkit/temp_dir.hpp"
#include "tmux_screen.hpp"
#include "widget_test_support.hpp"

using namespace std::chrono_literals;
using widget_test::TmuxScreen;

namespace {

// Runs the built widget in a tmux pane and judges it by the captured screen text, its exit status
// and its entries in /proc. A test writes the settings suites below a temporary XDG_CONFIG_HOME,
// starts an engine, then the widget, and polls the screen until the expected text appears. The
// engine is either a real aria2c, which can be stopped, killed and restarted, or ScriptedTasks,
// which can list titles of any kind. The widget is a separate process with its own timer, so waits
// have generous limits and the last capture is printed on failure.
std::string text(const char* key) { return platform::Bundle::main().localizedString(key); }

// The countdown line without its number.
std::string countdownStem() {
    const std::string format = text("aria2.status.disconnected");
    return format.substr(0, format.find('%'));
}

class WidgetOnScreen : public ::testing::Test {
protected:
    // Set before any suite is written, so that writeSuite in this process and the widget both use
    // the temporary directory instead of the user's own settings.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }

    void writeEndpoint(int port, const std::string& secret) {
        ASSERT_TRUE(platform::settings::writeSuite(
            TovelUserDefault::externalSuiteName,
            {{"RPCServerHost", "127.0.0.1"}, {"RPCServerPort", std::to_string(port)},
             {"RPCServerPath", "/jsonrpc"}, {"RPCServerSecret", secret}}));
    }

    std::string widgetCommand() const {
        // The variable is repeated in the command because a tmux server may have been started with
        // another environment. With exec, first the shell and then env is replaced by the widget,
        // so panePid() is the widget's own process id, which the signal and the /proc reads depend
        // on.
        return "exec env XDG_CONFIG_HOME=" + widget_test::shellQuote(config_.path().string()) + " " +
               widget_test::shellQuote(TOVEL_WIDGET_EXE);
    }

    // Waits until the program has ended and gives its exit status.
    static int exitStatusOf(const TmuxScreen& screen) {
        // -1 stands for a program still running after 10 seconds, so it cannot pass for the
        // expected 0.
        if (!screen.waitFor([&](const std::string&) { return screen.dead(); }, 10s)) return -1;
        return screen.exitStatus();
    }

    // Members are destroyed in reverse order: aria2_ and http_, declared further down, go before
    // the directories they work in.
    testkit::TempDir config_{"tovel-widget-config"};
    testkit::TempDir files_{"tovel-widget-files"};
    testkit::TempDir downloads_{"tovel-widget-downloads"};

    // aria2c downloading one file slowly from a loopback server, and the
    // external suite pointing at it with the right secret.
    void startSlowDownload() {
        // 16 MiB at 96 KiB per second takes about 170 seconds, so the download is still active
        // while a test looks at it. The rate also keeps the speed in the KB/s range that
        // showsDownload looks for.
        files_.writeSized("big-download.bin", 16 << 20);
        http_ = std::make_unique<testkit::HttpFileServer>(files_.path(),
                                                          testkit::HttpFileServerOptions{.rateLimit = 96 * 1024});
        aria2_ = std::make_unique<testkit::Aria2c>(testkit::Aria2cOptions{
            .secret = "widget-secret",
            .dir = downloads_.path(),
            .extraArgs = {"--allow-overwrite=true", "--split=1", "--max-connection-per-server=1",
                          http_->url("big-download.bin")}});
        writeEndpoint(aria2_->port(), "widget-secret");
    }
    std::unique_ptr<testkit::HttpFileServer> http_;
    std::unique_ptr<testkit::Aria2c> aria2_;
};

bool showsDownload(const std::string& screen) {
    // All four parts must be in one capture: the title, a speed, a percentage and a bar with at
    // least one filled cell. A list drawn before any progress does not count yet.
    return screen.find("big-download.bin") != std::string::npos && screen.find("KB/s") != std::string::npos &&
           screen.find(" %") != std::string::npos && screen.find("[#") != std::string::npos;
}

}  // namespace

TEST_F(WidgetOnScreen, ShowsALiveDownloadCountsDownWhenAria2StopsAndReconnects) {
    startSlowDownload();
    auto& aria2 = *aria2_;
    TmuxScreen screen(widgetCommand());
    std::string last;
    ASSERT_TRUE(screen.waitFor(showsDownload, 20s, &last)) << last;
    EXPECT_NE(last.find("Tovel"), std::string::npos) << last;
    EXPECT_NE(last.find("↓"), std::string::npos) << last;
    EXPECT_EQ(last.find(text("aria2.status.connecting")), std::string::npos) << last;

    // A narrow terminal still shows the task, cut to fit.
    screen.resize(36, 20);
    EXPECT_TRUE(screen.waitFor([](const std::string& s) { return s.find("big-down") != std::string::npos &&
                                                                 s.find("[#") != std::string::npos; }, 10s, &last))
        << last;
    screen.resize(80, 30);

    aria2.stop();
    ASSERT_TRUE(screen.waitForText(countdownStem(), 10s, &last)) << last;
    // Any of the three numbers will do, since each is on screen for about a second and polling may
    // miss one.
    EXPECT_TRUE(screen.waitFor([](const std::string& s) {
        return s.find(" 3 s") != std::string::npos || s.find(" 2 s") != std::string::npos ||
               s.find(" 1 s") != std::string::npos;
    }, 5s, &last)) << last;
    EXPECT_EQ(last.find("big-download.bin"), std::string::npos) << "the list is hidden while disconnected\n" << last;

    aria2.start();
    // The settings are not written again, so the engine has to come back on the same port. The
    // limit leaves room for failed attempts: waits of 4, 8 and 16 seconds add up to 28.
    ASSERT_TRUE(screen.waitFor(showsDownload, 40s, &last)) << "no reconnect\n" << last;

    screen.sendKeys("q");
    EXPECT_EQ(exitStatusOf(screen), 0);
}

TEST_F(WidgetOnScreen, AWrongSecretShowsTheUnauthorizedTextAndSigtermEndsCleanly) {
    testkit::Aria2c aria2({.secret = "the-right-one", .dir = downloads_.path()});
    writeEndpoint(aria2.port(), "a-wrong-one");

    TmuxScreen screen(widgetCommand());
    std::string last;
    ASSERT_TRUE(screen.waitForText(text("aria2.status.unauthorized"), 15s, &last)) << last;
    // Longer than two of the widget's one-second ticks, so a countdown or a new attempt would have
    // replaced the text by the second capture.
    std::this_thread::sleep_for(2500ms);
    last = screen.capture();
    EXPECT_NE(last.find(text("aria2.status.unauthorized")), std::string::npos) << "no retry\n" << last;
    EXPECT_EQ(last.find(countdownStem()), std::string::npos) << last;

    ::kill(screen.panePid(), SIGTERM);
    EXPECT_EQ(exitStatusOf(screen), 0);
}

namespace {

long residentKiB(pid_t pid) {
    const std::string status = testkit::readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    // Skips the six characters of "VmRSS:"; atol passes over the blanks and stops before the unit,
    // so "VmRSS:   5120 kB" gives 5120. Without the label the result is -1.
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

}  // namespace

TEST_F(WidgetOnScreen, SurvivesTenEngineCrashesAndComesBackEachTimeWithoutGrowing) {
    startSlowDownload();
    auto& aria2 = *aria2_;
    TmuxScreen screen(widgetCommand());
    std::string last;
    ASSERT_TRUE(screen.waitFor(showsDownload, 20s, &last)) << last;
    const pid_t widget = screen.panePid();
    // Measured once the first download is on screen, so the memory taken by starting up and by the
    // first connection is not counted as growth.
    const long before = residentKiB(widget);

    for (int round = 1; round <= 10; ++round) {
        // kill() in place of the stop() used above, ten times against the same widget process,
        // with the screen checked for the countdown and for the full list in every round.
        aria2.kill();
        ASSERT_TRUE(screen.waitForText(countdownStem(), 15s, &last)) << "round " << round << "\n" << last;
        aria2.start();
        ASSERT_TRUE(screen.waitFor(showsDownload, 40s, &last)) << "round " << round << ": no reconnect\n" << last;
        ASSERT_FALSE(screen.dead()) << "round " << round;
        // The list is back at the reconnection; let a tick in the connected
        // state reset the wait before the next crash.
        std::this_thread::sleep_for(1500ms);
    }
    const long after = residentKiB(widget);
    std::printf("widget resident set: %ld KiB after the first connection, %ld KiB after ten engine crashes\n",
                before, after);
    RecordProperty("rss_before_kib", std::to_string(before));
    RecordProperty("rss_after_kib", std::to_string(after));
    EXPECT_GT(before, 0);
    EXPECT_LT(after - before, 4096) << "resident set grew by " << after - before << " KiB";

    screen.sendKeys("q");
    EXPECT_EQ(exitStatusOf(screen), 0);
}

namespace {

// An aria2 stand-in on a thread of its own that lists the tasks `titles`
// gives at each request, for titles no real aria2 would show at will.
class ScriptedTasks {
public:
    using Titles = std::function<std::vector<std::string>()>;
    // titles is called on the server's thread at each tellActive, so whatever it captures must
    // outlive this object and be fit for use from there. The tests declare the captured values
    // before it and do not change them afterwards.
    explicit ScriptedTasks(Titles titles) : titles_(std::move(titles)) {
        server_.setResponder([this](const platform::json::Value& request) -> std::vector<std::string> {
            const std::string id = request["id"].stringValue();
            if (id == "getGlobalStat")
                return {testkit::replyText(id, widget_test::globalStatJson(3 << 20, 0))};
            if (id != "tellActive") return {};
            std::vector<widget_test::TaskShape> tasks;
            for (auto& title : titles_()) tasks.push_back({.name = std::move(title), .completed = 40});
            return {testkit::replyText(id, widget_test::tasksJson(tasks))};
        });
    }
    int port() const { return server_.port(); }

private:
    Titles titles_;
    // Declared after titles_, so it is destroyed first and the responder cannot run with titles_
    // already gone.
    testkit::ScriptedWsServer server_;
};

// The flags of a descriptor of another process, from /proc.
long descriptorFlags(pid_t pid, int fd) {
    const std::string info = testkit::readFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    const auto at = info.find("flags:");
    // The kernel prints the flags in octal, hence base 8: "flags: 0104002" has the bit 04000,
    // which is O_NONBLOCK on common Linux platforms. Read as decimal, the bits would be wrong.
    return at == std::string::npos ? -1 : std::strtol(info.c_str() + at + 6, nullptr, 8);
}

std::string rowTitle(int row, long generation) {
    char text[32];
    // Row 7 in generation 12 gives "t007-g12". The fixed three digits keep one row's title from
    // being found inside another's.
    std::snprintf(text, sizeof text, "t%03d-g%ld", row, generation);
    return text;
}

// The generation of the titles when rows 0 to rows - 1 all show the same
// one, -1 otherwise.
long wholeGeneration(const std::string& screen, int rows) {
    // The first row sets the generation that the others must match: "t000-g12" gives 12. A capture
    // taken halfway through a redraw mixes two generations and gives -1, so the caller goes on
    // polling. The line end in the search keeps "t001-g1" from matching "t001-g12".
    const auto at = screen.find("t000-g");
    if (at == std::string::npos) return -1;
    const long generation = std::atol(screen.c_str() + at + 6);
    for (int row = 0; row < rows; ++row) {
        // The title ends its line (the capture drops trailing blanks).
        if (screen.find(rowTitle(row, generation) + "\n") == std::string::npos) return -1;
    }
    return generation;
}

}  // namespace

TEST_F(WidgetOnScreen, AHundredTasksDrawEveryRowThatFitsWhileTheTitlesChange) {
    // A new title for every task each second: each tick a frame of some
    // 40 KB, more than a terminal takes in one write.
    const auto start = std::chrono::steady_clock::now();
    ScriptedTasks aria2([&] {
        const long generation =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        std::vector<std::string> titles;
        for (int row = 0; row < 100; ++row) titles.push_back(rowTitle(row, generation));
        return titles;
    });
    writeEndpoint(aria2.port(), "s3cret");

    // 100 lines: 98 for the frame (" Tovel", the speeds, a separator), so
    // 32 rows of three lines have their title on screen and the last line
    // counts the other 68.
    TmuxScreen screen(widgetCommand(), 100, 100);
    std::string last;
    std::set<long> generations;
    for (int frames = 0; frames < 3; ++frames) {
        // Accepts only a complete frame of a generation not seen before, so three passes prove
        // that the screen keeps being redrawn in full, not that one good frame stayed up.
        ASSERT_TRUE(screen.waitFor([&](const std::string& s) {
            const long generation = wholeGeneration(s, 32);
            return generation >= 0 && generations.count(generation) == 0 && s.find("… 68 more") != std::string::npos;
        }, 15s, &last)) << "frame " << frames << "\n" << last;
        generations.insert(wholeGeneration(last, 32));
    }
    // Rows count from 0, so title 32 is the 33rd, the first that must not fit. The set is ordered,
    // and its last element is the generation of the latest frame.
    EXPECT_EQ(last.find(rowTitle(32, *generations.rbegin()) + "\n"), std::string::npos) << last;
    // Descriptor 1 is the widget's standard output. O_NONBLOCK belongs to the open file
    // description, so setting it would also affect other descriptors that share the terminal, such
    // as a standard input or error duplicated from it.
    const long flags = descriptorFlags(screen.panePid(), 1);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "standard output is non-blocking";

    // 40 lines: 12 rows with their title, 88 more.
    screen.resize(100, 40);
    // Twelve titles on screen leave 100 - 12 = 88 for the count line. The titles must again be of
    // one generation, so a frame left from before the resize, with its "68 more", does not pass.
    EXPECT_TRUE(screen.waitFor([](const std::string& s) {
        return wholeGeneration(s, 12) >= 0 && s.find("… 88 more") != std::string::npos;
    }, 15s, &last)) << last;

    screen.sendKeys("q");
    EXPECT_EQ(exitStatusOf(screen), 0);
}

TEST_F(WidgetOnScreen, BidirectionalControlsInTitlesShowAsQuestionMarks) {
    // The embedding and override controls and the isolates, which can make a terminal show the
    // text around them in another order. Each takes three bytes in UTF-8 but has to appear as a
    // single question mark.
    const std::vector<std::string> controls = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                                               "\u2066", "\u2067", "\u2068", "\u2069"};
    ScriptedTasks aria2([&] {
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < controls.size(); ++i) titles.push_back("bidi" + std::to_string(i) + "-" + controls[i] + "-end");
        return titles;
    });
    writeEndpoint(aria2.port(), "s3cret");

    TmuxScreen screen(widgetCommand(), 80, 40);
    std::string last;
    // Waits for the last of the nine titles, so the ones above it are on screen as well when the
    // loop checks them in the same capture.
    ASSERT_TRUE(screen.waitForText("bidi8-?-end", 15s, &last)) << last;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_NE(last.find("bidi" + std::to_string(i) + "-?-end"), std::string::npos) << i << "\n" << last;
        EXPECT_EQ(last.find(controls[i]), std::string::npos) << i;
    }
    screen.sendKeys("q");
    EXPECT_EQ(exitStatusOf(screen), 0);
}

TEST_F(WidgetOnScreen, SettingsThatGiveNoEndpointAreNamedOnceOnStandardError) {
    struct Case {
        bool embedded;
        const char* port;
        const char* path;
        std::string says;
    };
    const std::string external(TovelUserDefault::externalSuiteName);
    const std::string builtin(TovelUserDefault::builtinSuiteName);
    const Case cases[] = {
        {false, "abc", "/jsonrpc", "in suite " + external + ", RPCServerPort \"abc\" is not a port"},
        {true, "99999", "/jsonrpc", "in suite " + builtin + ", RPCServerPort \"99999\" is not a port"},
        {false, "6800", "jsonrpc", "in suite " + external + ", RPCServerPath \"jsonrpc\" does not start with \"/\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const platform::json::Node server = {{"RPCServerHost", "127.0.0.1"}, {"RPCServerPort", c.port},
                                             {"RPCServerPath", c.path}, {"RPCServerSecret", "s3cret"}};
        // Written in every pass, also when false, because the second case leaves the setting true
        // and the third would otherwise read the built-in suite.
        ASSERT_TRUE(platform::settings::writeSuite(TovelUserDefault::mainSuiteName, {{"UseEmbeddedAria2", c.embedded}}));
        ASSERT_TRUE(platform::settings::writeSuite(c.embedded ? builtin : external, server));

        // 200 columns keep the long warning on one line; wrapped, it would not match the text
        // searched for.
        TmuxScreen screen(widgetCommand(), 200, 30);
        std::string last;
        ASSERT_TRUE(screen.waitForText(c.says, 10s, &last)) << last;
        // Nothing to connect to: the screen stays as it was built, and says it once.
        std::this_thread::sleep_for(2500ms);
        last = screen.capture();
        EXPECT_NE(last.find("No active downloads"), std::string::npos) << last;
        EXPECT_EQ(last.find(text("aria2.status.connecting")), std::string::npos) << last;
        // The warning is searched for a second time after its first occurrence: after 2.5 seconds
        // and several ticks it must still be there just once.
        const auto first = last.find("no valid endpoint");
        ASSERT_NE(first, std::string::npos) << last;
        EXPECT_EQ(last.find("no valid endpoint", first + 1), std::string::npos) << last;
        screen.sendKeys("q");
        EXPECT_EQ(exitStatusOf(screen), 0);
    }
}
