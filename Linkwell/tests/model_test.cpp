// Conversions of aria2's reply documents into tasks and statistics, and the
// values a task computes.
#include <gtest/gtest.h>

#include <limits>

#include "test_access.hpp"

namespace json = platform::json;
using T = LinkwellTestAccess;

namespace {

// EXPECT is used because ASSERT cannot stand in a function that returns a value.
json::Value doc(std::string_view text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value();
}

// Wraps one element in a complete tellActive reply, so a test covers the list conversion as well
// as the element's own fields. The element must itself be valid JSON.
Aria2Task onlyTask(std::string_view element) {
    auto tasks = T::tasks(doc(std::string(R"({"id":"tellActive","result":[)") + std::string(element) + "]}"));
    EXPECT_TRUE(tasks && tasks->size() == 1);
    return tasks->at(0);
}

}  // namespace

TEST(Aria2MethodTest, RawValuesRoundTripAndLookupIsExact) {
    // Relies on the cases being numbered from 0 without gaps up to caseCount. Two cases sharing
    // one raw text would fail here, since the lookup can return only one of them.
    for (int i = 0; i < static_cast<int>(Aria2Method::caseCount); ++i) {
        const Aria2Method m(static_cast<Aria2Method::Case>(i));
        ASSERT_EQ(Aria2Method::init(m.rawValue()), m) << m.rawValue();
    }
    EXPECT_EQ(Aria2Method(Aria2Method::getGlobalStat).rawValue(), "getGlobalStat");
    EXPECT_EQ(Aria2Method(Aria2Method::onDownloadError).rawValue(), "onDownloadError");
    EXPECT_EQ(Aria2Method::init("tellActive"), Aria2Method::tellActive);
    // Near misses in letter case, prefix, trailing space and length must all find nothing.
    for (const char* other : {"TellActive", "tellactive", "aria2.tellActive", "tellActive ", "", "getGlobalStatus"}) {
        EXPECT_FALSE(Aria2Method::init(other).has_value()) << other;
    }
    // Pins the numbers and the one-byte size, so reordering the enumerators or changing their type
    // shows up here.
    EXPECT_EQ(static_cast<int>(ConnectionStatus::connecting), 0);
    EXPECT_EQ(static_cast<int>(ConnectionStatus::disconnected), 3);
    EXPECT_EQ(sizeof(ConnectionStatus), 1u);
}

TEST(TaskListTest, AbsentForNoResultListEmptyForEmptyList) {
    EXPECT_FALSE(T::tasks(doc(R"({"id":"tellActive","error":{"code":1,"message":"x"}})")).has_value());
    // A result that is no array counts as no list, just like an error reply.
    EXPECT_FALSE(T::tasks(doc(R"({"id":"tellActive","result":{}})")).has_value());
    auto empty = T::tasks(doc(R"({"id":"tellActive","result":[]})"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(TaskListTest, PlainDownloadFromAria2Strings) {
    // The first file alone supplies path, name and title; the second adds only its entry in
    // `uris`. Numbers arrive as text, and "+7" shows that a leading plus is accepted.
    const auto t = onlyTask(R"({"gid":"2089b05ecca3d829","status":"active","dir":"/dl",
        "completedLength":"50","totalLength":"100","downloadSpeed":"2048","uploadSpeed":"+7",
        "files":[{"path":"/dl/file.iso","uris":[{"uri":"http://a/file.iso","status":"used"},
                                                 {"uri":"http://a/file.iso","status":"waiting"}]},
                 {"path":"/dl/other","uris":[]}]})");
    EXPECT_EQ(t.gid, "2089b05ecca3d829");
    EXPECT_EQ(t.status, "active");
    EXPECT_EQ(t.isBtTask, false);
    EXPECT_EQ(t.title, "file.iso");
    EXPECT_EQ(t.fileName, "file.iso");
    EXPECT_EQ(t.filePath, "/dl/file.iso");
    EXPECT_EQ(t.dirPath(), "/dl/");
    EXPECT_FALSE(t.torrentDirectoryPath.has_value());
    EXPECT_EQ(t.completedLength, 50);
    EXPECT_EQ(t.totalLength, 100);
    // The file size is filled from totalLength.
    EXPECT_EQ(t.fileSize, 100);
    EXPECT_DOUBLE_EQ(t.progress(), 50);
    ASSERT_TRUE(t.speed);
    EXPECT_EQ(t.speed->download, 2048);
    EXPECT_EQ(t.speed->upload, 7);
    // One inner list per file, in order. Repeated links are kept, and a file without links keeps
    // its place as an empty list, so indexes still match the files.
    const std::vector<std::vector<std::string>> uris{{"http://a/file.iso", "http://a/file.iso"}, {}};
    EXPECT_EQ(t.uris, uris);
}

TEST(TaskListTest, TorrentTitleAndDirectory) {
    struct Case { const char* path; std::optional<std::string> dir; };
    // The expected directory is `dir` plus the one component before the file name:
    // "/data/Show/s1/ep1.mkv" gives "/data/s1", without "Show". A path with fewer than two
    // components gives none.
    const Case cases[] = {
        {"/data/Show/ep1.mkv", "/data/Show"},
        {"/data/Show/s1/ep1.mkv", "/data/s1"},
        {"/data/file.iso", "/data/data"},
        {"file.iso", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto t = onlyTask(std::string(R"({"gid":"1","dir":"/data","bittorrent":{"info":{"name":"Show"}},"files":[{"path":")") +
                                c.path + R"("}]})");
        EXPECT_EQ(t.isBtTask, true);
        EXPECT_EQ(t.title, "Show");
        EXPECT_EQ(t.torrentDirectoryPath, c.dir) << c.path;
        // A torrent leaves the single-file fields absent, and dirPath() is absent with them
        // because it is derived from filePath.
        EXPECT_FALSE(t.filePath || t.fileName || t.dirPath()) << c.path;
    }
}

TEST(TaskListTest, MalformedElementsGiveEmptyButPresentFields) {
    // A bad element is converted, not dropped, so three elements give three tasks at the same
    // positions.
    auto tasks = T::tasks(doc(R"({"result":[5, {"files":"no", "downloadSpeed":"12ab","uploadSpeed":""},
                                            {"files":[{"path":"/x/"},{"uris":{}}], "downloadSpeed":"-3"}]})"));
    ASSERT_TRUE(tasks && tasks->size() == 3);
    // The element 5 has no members at all: texts become "" and numbers 0, but `uris` stays absent
    // because there is no file array to list.
    const auto& number = tasks->at(0);
    EXPECT_EQ(number.gid, "");
    EXPECT_EQ(number.title, "");
    EXPECT_EQ(number.filePath, "");
    EXPECT_EQ(number.isBtTask, false);
    EXPECT_EQ(number.totalLength, 0);
    EXPECT_FALSE(number.uris.has_value());
    EXPECT_FALSE(number.dirPath().has_value());
    // "12ab" counts as 0 as a whole; its leading digits are not used.
    EXPECT_EQ(tasks->at(1).speed->download, 0);
    EXPECT_EQ(tasks->at(1).speed->upload, 0);
    EXPECT_FALSE(tasks->at(1).uris.has_value());
    // "/x/" ends in a slash, so nothing follows the last one and the title is empty.
    EXPECT_EQ(tasks->at(2).title, "");
    EXPECT_EQ(tasks->at(2).speed->download, -3);
    // The first file has no `uris` and the second has an object there; both still take up an
    // entry.
    const std::vector<std::vector<std::string>> twoEmpty{{}, {}};
    EXPECT_EQ(tasks->at(2).uris, twoEmpty);
}

TEST(TaskListTest, SpeedTextMustBeASignedDecimalWithinInt64) {
    struct Case { const char* text; std::int64_t speed; };
    // The whole text must be one optional sign and digits, with no spaces. A value out of range
    // becomes 0 and is not clamped: 9223372036854775807 is kept, one more gives 0.
    const Case cases[] = {
        {"0", 0}, {"123", 123}, {"+42", 42}, {"-42", -42}, {"", 0}, {"12ab", 0}, {" 1", 0}, {"1 ", 0},
        {"+", 0}, {"-", 0}, {"1.5", 0}, {"1e3", 0}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0}, {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", 0}, {"++1", 0},
    };
    for (const auto& c : cases) {
        const auto t = onlyTask(std::string(R"({"downloadSpeed":")") + c.text + R"("})");
        EXPECT_EQ(t.speed->download, c.speed) << '"' << c.text << '"';
    }
    // A number instead of text is no speed text.
    EXPECT_EQ(onlyTask(R"({"downloadSpeed":5})").speed->download, 0);
}

TEST(GlobalStatusTest, AllFieldsPresentEvenForAnErrorReply) {
    const auto s = T::globalStatus(doc(R"({"id":"getGlobalStat","result":{"downloadSpeed":"1024","uploadSpeed":"3",
        "numActive":"2","numWaiting":"0","numStopped":"5","numStoppedTotal":"9"}})"));
    EXPECT_EQ(s.speed->download, 1024);
    EXPECT_EQ(s.speed->upload, 3);
    EXPECT_EQ(s.numberOfActiveTask, 2);
    EXPECT_EQ(s.numberOfWaitingTask, 0);
    EXPECT_EQ(s.numberOfStoppedTask, 5);
    EXPECT_EQ(s.numberOfTotalStoppedTask, 9);

    // Unlike a task list, which is absent for an error reply, the statistics come back with each
    // field present and zero.
    const auto e = T::globalStatus(doc(R"({"id":"getGlobalStat","error":{"code":1,"message":"x"}})"));
    // Stops the test before the dereferences below if a field is absent.
    ASSERT_TRUE(e.speed && e.numberOfActiveTask && e.numberOfWaitingTask && e.numberOfStoppedTask &&
                e.numberOfTotalStoppedTask);
    EXPECT_EQ(e.speed->download, 0);
    EXPECT_EQ(*e.numberOfTotalStoppedTask, 0);
}

TEST(TaskValuesTest, DirPath) {
    struct Case { std::optional<std::string> path; std::optional<std::string> dir; };
    // Empty components are dropped, the last one is removed and the rest is joined between
    // slashes: "a//b/f.iso" leaves a and b, hence "/a/b/". In "/a/b/" the last component is b,
    // hence "/a/". With no component at all there is no directory.
    const Case cases[] = {
        {"/a/b/f.iso", "/a/b/"}, {"a//b/f.iso", "/a/b/"}, {"/a/b/", "/a/"}, {"f.iso", "/"},
        {"", std::nullopt}, {"///", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = T::task();
        t.filePath = c.path;
        EXPECT_EQ(t.dirPath(), c.dir) << c.path.value_or("(absent)");
    }
}

TEST(TaskValuesTest, ProgressRulesInOrder) {
    using L = std::optional<std::int64_t>;
    struct Case { L completed, total; double progress; };
    // A zero total is tested first, so 0 of 0 is -1 and not 100. Equality comes next and also
    // holds for two absent values, which gives 100. Only then does a single absent value give -1,
    // and what remains is divided.
    const Case cases[] = {
        {0, 0, -1}, {700, 0, -1}, {5, 5, 100}, {std::nullopt, std::nullopt, 100}, {1, std::nullopt, -1},
        {std::nullopt, 1, -1}, {1, 3, 1.0 / 3.0 * 100}, {0, 100, 0}, {200, 100, 200},
        {99999, 100000, 99.999},
    };
    for (const auto& c : cases) {
        auto t = T::task();
        t.completedLength = c.completed;
        t.totalLength = c.total;
        EXPECT_DOUBLE_EQ(t.progress(), c.progress) << c.completed.value_or(-9) << " of " << c.total.value_or(-9);
    }
}

TEST(TaskValuesTest, RemainingSecondsAndNoOverflowForStoredExtremes) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    using L = std::optional<std::int64_t>;
    struct Case { L completed, total; std::optional<std::int64_t> speed; std::int64_t remaining; };
    // Quotients are truncated: 600 / 7 gives 85. -1 marks an unknown time, but is also the plain
    // result of (100 - 200) / 100.
    const Case cases[] = {
        {400, 1000, 100, 6}, {400, 1000, 7, 85}, {400, 1000, 0, -1}, {400, 1000, std::nullopt, -1},
        {std::nullopt, 1000, 7, -1}, {400, std::nullopt, 7, -1}, {200, 100, 100, -1}, {200, 100, 1, -100},
        // Values a caller may store: the difference or quotient leaves the 64-bit range.
        {min, max, 1, -1}, {max, min, 1, -1}, {0, min, -1, -1}, {min, 0, -1, min}, {-1, max, 1, -1},
        {0, max, 1, max}, {0, max, 2, max / 2}, {max, 0, -1, max},
    };
    for (const auto& c : cases) {
        auto t = T::task();
        t.completedLength = c.completed;
        t.totalLength = c.total;
        // The upload speed of 999 would change the results if it were used in place of the
        // download speed.
        if (c.speed) t.speed = T::speed(*c.speed, 999);
        EXPECT_EQ(t.remaining(), c.remaining)
            << c.completed.value_or(-9) << " of " << c.total.value_or(-9) << " at " << c.speed.value_or(-9);
    }
}

TEST(TaskValuesTest, FieldsAreIndependentCopies) {
    auto t = onlyTask(R"({"totalLength":"100","completedLength":"10"})");
    auto copy = t;
    copy.totalLength = 5;
    EXPECT_EQ(t.totalLength, 100);
    // fileSize was set during conversion and is not computed from totalLength, so storing 5 there
    // leaves it at 100.
    EXPECT_EQ(copy.fileSize, 100);  // a separate field
}
