// The widget as a person sees it: a real aria2c with a slow local download,
// the external suite written as the host application would, and
// Tovel_Widget running in a terminal (tmux), read back from the screen.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "TovelUserDefault.hpp"
#include "platform/bundle.hpp"
#include "platform/settings.hpp"
#include "testkit/aria2c.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/temp_dir.hpp"
#include "tmux_screen.hpp"

using namespace std::chrono_literals;
using widget_test::TmuxScreen;

namespace {

// Looks the text up in the same string table by key, so the checks follow the localized wording
// instead of a fixed English copy.
std::string text(const char* key) { return platform::Bundle::main().localizedString(key); }

// The countdown line without its number.
std::string countdownStem() {
    // The number changes with each tick, so only the text before the first '%' can be searched
    // for. A format without '%' would be used whole, since substr then gets npos as its length.
    const std::string format = text("aria2.status.disconnected");
    return format.substr(0, format.find('%'));
}

// Members are destroyed in reverse order: aria2_ goes before http_, and both before the temporary
// directories they work in. A TmuxScreen local to a test body goes earlier still, so the widget
// ends while its settings directory exists.
class WidgetOnScreen : public ::testing::Test {
protected:
    // Set before any suite is written, because writeEndpoint runs in this process and has to write
    // under the directory the widget will read.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }

    void writeEndpoint(int port, const std::string& secret) {
        ASSERT_TRUE(platform::settings::writeSuite(
            TovelUserDefault::externalSuiteName,
            {{"RPCServerHost", "127.0.0.1"}, {"RPCServerPort", std::to_string(port)},
             {"RPCServerPath", "/jsonrpc"}, {"RPCServerSecret", secret}}));
    }

    // The exec matters: shell and env are both replaced by the widget, so panePid() is the
    // widget's own process. Without it the signal and the memory reading would go to a shell. Both
    // paths are quoted because the shell parses this string.
    std::string widgetCommand() const {
        return "exec env XDG_CONFIG_HOME=" + widget_test::shellQuote(config_.path().string()) + " " +
               widget_test::shellQuote(TOVEL_WIDGET_EXE);
    }

    // Waits until the program has ended and gives its exit status.
    static int exitStatusOf(const TmuxScreen& screen) {
        if (!screen.waitFor([&](const std::string&) { return screen.dead(); }, 10s)) return -1;
        return screen.exitStatus();
    }

    testkit::TempDir config_{"tovel-widget-config"};
    testkit::TempDir files_{"tovel-widget-files"};
    testkit::TempDir downloads_{"tovel-widget-downloads"};

    // aria2c downloading one file slowly from a loopback server, and the
    // external suite pointing at it with the right secret.
    void startSlowDownload() {
        // The file has 16,777,216 bytes against a rate limit of 98,304, a ratio of about 170, so
        // the download is still active while a test stops and restarts aria2c.
        files_.writeSized("big-download.bin", 16 << 20);
        http_ = std::make_unique<testkit::HttpFileServer>(files_.path(),
                                                          testkit::HttpFileServerOptions{.rateLimit = 96 * 1024});
        aria2_ = std::make_unique<testkit::Aria2c>(testkit::Aria2cOptions{
            .secret = "widget-secret",
            .dir = downloads_.path(),
            .extraArgs = {"--allow-overwrite=true", "--split=1", "--max-connection-per-server=1",
                          http_->url("big-download.bin")}});
        // Comes last because the port is known only once the aria2c object exists.
        writeEndpoint(aria2_->port(), "widget-secret");
    }
    std::unique_ptr<testkit::HttpFileServer> http_;
    std::unique_ptr<testkit::Aria2c> aria2_;
};

// Asks for the name, speed, percentage and bar together, so a half-drawn screen or one with only
// the title doesn't count as a live download.
bool showsDownload(const std::string& screen) {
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
    // Only the first eight letters are required, since at 36 columns the rest of the name may be
    // cut.
    EXPECT_TRUE(screen.waitFor([](const std::string& s) { return s.find("big-down") != std::string::npos &&
                                                                 s.find("[#") != std::string::npos; }, 10s, &last))
        << last;
    // Back to full width before the reconnect check, because showsDownload needs the uncut file
    // name.
    screen.resize(80, 30);

    aria2.stop();
    ASSERT_TRUE(screen.waitForText(countdownStem(), 10s, &last)) << last;
    // Any of three values will do, as polling may miss one of them. The controller's wait starts
    // at 4, so a lower number shows that the countdown is moving.
    EXPECT_TRUE(screen.waitFor([](const std::string& s) {
        return s.find(" 3 s") != std::string::npos || s.find(" 2 s") != std::string::npos ||
               s.find(" 1 s") != std::string::npos;
    }, 5s, &last)) << last;
    // Looks at the screen that satisfied the wait above, so the countdown and the missing task
    // belong to the same moment.
    EXPECT_EQ(last.find("big-download.bin"), std::string::npos) << "the list is hidden while disconnected\n" << last;

    // The settings aren't written again: the widget has to find the restarted engine through the
    // endpoint it already has.
    aria2.start();
    ASSERT_TRUE(screen.waitFor(showsDownload, 40s, &last)) << "no reconnect\n" << last;

    screen.sendKeys("q");
    EXPECT_EQ(exitStatusOf(screen), 0);
}

TEST_F(WidgetOnScreen, AWrongSecretShowsTheUnauthorizedTextAndSigtermEndsCleanly) {
    // Uses its own aria2c with no download, as only the rejected secret matters here.
    testkit::Aria2c aria2({.secret = "the-right-one", .dir = downloads_.path()});
    writeEndpoint(aria2.port(), "a-wrong-one");

    TmuxScreen screen(widgetCommand());
    std::string last;
    ASSERT_TRUE(screen.waitForText(text("aria2.status.unauthorized"), 15s, &last)) << last;
    std::this_thread::sleep_for(2500ms);
    // A single capture after the pause, not a wait: the text must still stand at this moment, and
    // the countdown for a lost connection must not have taken its place.
    last = screen.capture();
    EXPECT_NE(last.find(text("aria2.status.unauthorized")), std::string::npos) << "no retry\n" << last;
    EXPECT_EQ(last.find(countdownStem()), std::string::npos) << last;

    ::kill(screen.panePid(), SIGTERM);
    EXPECT_EQ(exitStatusOf(screen), 0);
}

namespace {

// Reads the resident size from the Linux proc file. The 6 skips "VmRSS:", and atol passes over the
// blanks and stops before the unit. Gives -1 when the field is missing, as for a process that is
// gone.
long residentKiB(pid_t pid) {
    const std::string status = testkit::readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

}  // namespace

TEST_F(WidgetOnScreen, SurvivesTenEngineCrashesAndComesBackEachTimeWithoutGrowing) {
    startSlowDownload();
    auto& aria2 = *aria2_;
    TmuxScreen screen(widgetCommand());
    std::string last;
    ASSERT_TRUE(screen.waitFor(showsDownload, 20s, &last)) << last;
    // Taken once and used again at the end; the dead() check in each round ensures that it still
    // names the same running widget.
    const pid_t widget = screen.panePid();
    // Measured after the first connection, so that memory needed for starting up and drawing the
    // first list isn't counted as growth.
    const long before = residentKiB(widget);

    for (int round = 1; round <= 10; ++round) {
        aria2.kill();
        // The countdown has to be seen before the restart. Otherwise the next wait could be met by
        // the list left on screen from before the crash.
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
    // Rules out the -1 of a failed reading, which would make the comparison below meaningless.
    EXPECT_GT(before, 0);
    // Allows 4 MiB over ten rounds, leaving room for allocator noise while a loss of some 400 KiB
    // per reconnect would fail.
    EXPECT_LT(after - before, 4096) << "resident set grew by " << after - before << " KiB";

    screen.sendKeys("q");
    EXPECT_EQ(exitStatusOf(screen), 0);
}
