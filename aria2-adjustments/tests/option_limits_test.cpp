// The two option entries of our own: "max-connection-per-server" (1 to 256,
// default 1) and "min-split-size" (256K to 1G, default 1M), wherever the
// library takes option values.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/temp_dir.hpp"

namespace libaria2_test {
namespace {

// One row feeds all the OptionValues tests, which choose the accepted or refused branch by whether
// `stored` is empty. `message` is read only by the changeGlobalOption test.
struct OptionCase {
    std::string name;
    std::string value;
    // The stored text when accepted; empty when the value is refused.
    std::string stored;
    // For a refused value: what the library says about it.
    std::string message;
};

// gtest finds this through the argument's namespace and prints a failing row as name=value instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const OptionCase& c)
{
    return out << c.name << "=" << c.value;
}

// The range texts must stay above kCases: objects in one file are initialised from top to bottom,
// and the rows copy these strings.
const std::string kConnRange = "max-connection-per-server must be between 1 and 256.";
const std::string kSplitRange = "min-split-size must be between 262144 and 1073741824.";

// The rows sit on and just beyond each bound, and keep range errors apart from parse errors.
// Accepted values come back normalised: "08" as "8", "256K" as 256 * 1024 = 262144. The connection
// count takes no size suffix, so "4K" is a bad number. "1G" is refused as well, so the upper split
// size is written "1024M"; "1025M" parses and then fails the range. In the last row the digits fit
// 64 bits, but their product with 1048576 does not.
const OptionCase kCases[] = {
    {"max-connection-per-server", "256", "256", ""},
    {"max-connection-per-server", "1", "1", ""},
    {"max-connection-per-server", "08", "8", ""},
    {"max-connection-per-server", " 16 ", "16", ""},
    {"max-connection-per-server", "257", "", kConnRange},
    {"max-connection-per-server", "0", "", kConnRange},
    {"max-connection-per-server", "300", "", kConnRange},
    {"max-connection-per-server", "-1", "", kConnRange},
    {"max-connection-per-server", "x", "", "Bad number x"},
    {"max-connection-per-server", "4K", "", "Bad number 4K"},
    {"min-split-size", "256K", "262144", ""},
    {"min-split-size", "262144", "262144", ""},
    {"min-split-size", "1024M", "1073741824", ""},
    {"min-split-size", "1m", "1048576", ""},
    {"min-split-size", "255K", "", kSplitRange},
    {"min-split-size", "262143", "", kSplitRange},
    {"min-split-size", "1025M", "", kSplitRange},
    {"min-split-size", "1G", "", "Bad or negative value detected: 1G"},
    {"min-split-size", "-1M", "", "Bad or negative value detected: -1M"},
    {"min-split-size", "99999999999999999M", "",
     "Failed to convert string into value: overflow/underflow"},
};

class OptionValues : public ::testing::TestWithParam<OptionCase> {};

// A refused option makes session creation itself fail, so there is no engine to query and the null
// pointer is the whole result.
TEST_P(OptionValues, SessionNewAcceptsOrCreatesNoEngine)
{
    const OptionCase& c = GetParam();
    SessionPtr session = makeSession({{c.name, c.value}});
    if (c.stored.empty()) {
        EXPECT_EQ(session, nullptr);
    } else {
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(globalOption(session.get(), c.name), c.stored);
    }
}

// The refusal reaches the library's log as its option error (code 28).
TEST_P(OptionValues, ChangeGlobalOptionStoresOrKeepsThePreviousValue)
{
    const OptionCase& c = GetParam();
    testkit::TempDir dir;
    const auto logFile = dir / "aria2.log";
    // `dir` is declared before the session, so the session is finalised while the directory
    // holding its log still exists.
    SessionPtr session = makeSession({{"log", logFile.string()}, {"log-level", "info"}});
    ASSERT_NE(session, nullptr);
    // Read beforehand so that the refused branch compares with the actual earlier value and does
    // not depend on the default.
    const std::string before = globalOption(session.get(), c.name);
    const int rv = aria2::changeGlobalOption(session.get(), {{c.name, c.value}});
    if (c.stored.empty()) {
        EXPECT_EQ(rv, -1);
        EXPECT_EQ(globalOption(session.get(), c.name), before);
        // The session is still open here, so the check relies on the library having written its
        // messages out already.
        const std::string log = testkit::readFile(logFile);
        EXPECT_NE(log.find("errorCode=28 We encountered a problem while processing the option '--" + c.name +
                           "'."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    } else {
        EXPECT_EQ(rv, 0);
        EXPECT_EQ(globalOption(session.get(), c.name), c.stored);
    }
}

TEST_P(OptionValues, AddUriTakesTheValueOrAddsNothing)
{
    const OptionCase& c = GetParam();
    SessionPtr session = makeSession();
    ASSERT_NE(session, nullptr);
    // The event loop is never run in this test, so nothing is contacted and an accepted download
    // stays in the waiting queue.
    aria2::A2Gid gid = addUri(session.get(), "http://127.0.0.1:9/file", {{c.name, c.value}});
    if (c.stored.empty()) {
        EXPECT_TRUE(aria2::isNull(gid));
        // The null gid alone would not show that the queue was left untouched.
        EXPECT_TRUE(aria2::getWaitingDownload(session.get()).empty());
    } else {
        ASSERT_FALSE(aria2::isNull(gid));
        EXPECT_EQ(downloadOption(session.get(), gid, c.name), c.stored);
    }
}

// Each of the 20 rows goes through the three TEST_P bodies above, giving 60 tests.
INSTANTIATE_TEST_SUITE_P(Limits, OptionValues, ::testing::ValuesIn(kCases));

TEST(OptionDefaults, FreshSessionReadsOneConnectionAndOneMebibyte)
{
    SessionPtr session = makeSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(globalOption(session.get(), "max-connection-per-server"), "1");
    // The default reads back in bytes: 1M is 1048576.
    EXPECT_EQ(globalOption(session.get(), "min-split-size"), "1048576");

    // The defaults also reach a download added without either option.
    aria2::A2Gid gid = addUri(session.get(), "http://127.0.0.1:9/file");
    EXPECT_EQ(downloadOption(session.get(), gid, "max-connection-per-server"), "1");
    EXPECT_EQ(downloadOption(session.get(), gid, "min-split-size"), "1048576");
}

TEST(OptionChanges, GlobalChangeAppliesNoneOfTheCallWhenOneValueIsRefused)
{
    SessionPtr session = makeSession();
    ASSERT_NE(session, nullptr);
    // Sets a value other than the default first, so that the refused call below can be seen to
    // keep 2097152 and not fall back to 1048576.
    EXPECT_EQ(aria2::changeGlobalOption(session.get(), {{"min-split-size", "2M"}}), 0);
    EXPECT_EQ(globalOption(session.get(), "min-split-size"), "2097152");

    // The bad value stands between two good ones, so the checks cover an option listed before the
    // refusal and one listed after it.
    EXPECT_EQ(aria2::changeGlobalOption(session.get(), {{"max-connection-per-server", "4"},
                                                        {"min-split-size", "255K"},
                                                        {"max-overall-download-limit", "1M"}}),
              -1);
    EXPECT_EQ(globalOption(session.get(), "max-connection-per-server"), "1");
    EXPECT_EQ(globalOption(session.get(), "min-split-size"), "2097152");
    EXPECT_EQ(globalOption(session.get(), "max-overall-download-limit"), "0");
}

TEST(OptionChanges, WaitingDownloadTakesBothOptionsAllOrNothing)
{
    SessionPtr session = makeSession();
    ASSERT_NE(session, nullptr);
    aria2::A2Gid gid = addUri(session.get(), "http://127.0.0.1:9/file");
    ASSERT_FALSE(aria2::isNull(gid));

    // The loop has not run, so the download is still waiting, and in that state both options can
    // change; 512K is stored as 524288.
    EXPECT_EQ(aria2::changeOption(session.get(), gid,
                                  {{"max-connection-per-server", "200"}, {"min-split-size", "512K"}}),
              0);
    EXPECT_EQ(downloadOption(session.get(), gid, "max-connection-per-server"), "200");
    EXPECT_EQ(downloadOption(session.get(), gid, "min-split-size"), "524288");

    // 16 would be accepted alone. The connection count staying at 200 shows that the bad split
    // size discards the whole call.
    EXPECT_EQ(aria2::changeOption(session.get(), gid,
                                  {{"max-connection-per-server", "16"}, {"min-split-size", "1025M"}}),
              -1);
    EXPECT_EQ(downloadOption(session.get(), gid, "max-connection-per-server"), "200");
    EXPECT_EQ(downloadOption(session.get(), gid, "min-split-size"), "524288");
}

TEST(OptionChanges, RunningDownloadPassesOverBothOptions)
{
    testkit::TempDir files;
    files.writeSized("www/slow.bin", 4 << 20);
    // 4 MiB at 32 KiB per second takes about 128 seconds, which keeps the download active through
    // all the checks below.
    testkit::HttpFileServer server(files / "www", {.rateLimit = 32 * 1024});
    testkit::TempDir downloads;
    SessionPtr session = makeSession({{"dir", downloads.path().string()}});
    ASSERT_NE(session, nullptr);
    aria2::A2Gid gid = addUri(session.get(), server.url("slow.bin"));
    // A download leaves the waiting queue only while the loop runs, so the session is pumped until
    // it reports active.
    ASSERT_TRUE(runUntil(session.get(), [&] {
        return downloadStatus(session.get(), gid) == aria2::DOWNLOAD_ACTIVE;
    }));

    // 300 and x are refused elsewhere, yet return 0 here: for an active download these options are
    // passed over without being validated.
    for (const std::string value : {"4", "300", "x"}) {
        EXPECT_EQ(aria2::changeOption(session.get(), gid, {{"max-connection-per-server", value}}), 0)
            << value;
        EXPECT_EQ(aria2::changeOption(session.get(), gid, {{"min-split-size", value}}), 0) << value;
        EXPECT_EQ(downloadOption(session.get(), gid, "max-connection-per-server"), "1");
        EXPECT_EQ(downloadOption(session.get(), gid, "min-split-size"), "1048576");
    }
    // What may change for a running download still does.
    EXPECT_EQ(aria2::changeOption(session.get(), gid,
                                  {{"max-connection-per-server", "4"}, {"max-download-limit", "10K"}}),
              0);
    // The mixed call succeeds in part: 10K is stored as 10240, while the connection count next to
    // it is ignored.
    EXPECT_EQ(downloadOption(session.get(), gid, "max-download-limit"), "10240");
    EXPECT_EQ(downloadOption(session.get(), gid, "max-connection-per-server"), "1");
}

}  // namespace
}  // namespace libaria2_test
