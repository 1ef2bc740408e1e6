// The display texts, table by table, under the C locale and under a locale
// whose decimal point is a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>

#include "test_access.hpp"
#include "testkit/temp_dir.hpp"

using T = LinkwellTestAccess;

namespace {

// Both tests run these same tables, so each expected text must hold byte for byte whatever
// LC_NUMERIC says; a "," taken from the C library would fail the rows with a fraction.
void checkAllTables() {
    struct Speed { std::int64_t v; const char* text; };
    // Up to and including 1048576 the text is whole KB, cut and not rounded: 2047 / 1024 gives 1.
    // Above that it is MB with two decimals: 1572864 / 1048576 gives 1.50.
    const Speed speeds[] = {
        {0, "0 KB/s"}, {-1, "0 KB/s"}, {-123456, "0 KB/s"}, {1, "1 B/s"}, {2, "0 KB/s"}, {1023, "0 KB/s"},
        {1024, "1 KB/s"}, {2047, "1 KB/s"}, {1048575, "1023 KB/s"}, {1048576, "1024 KB/s"},
        {1048577, "1.00 MB/s"}, {1572864, "1.50 MB/s"}, {123456789, "117.74 MB/s"},
    };
    for (const auto& s : speeds) {
        EXPECT_EQ(T::speedText(s.v), s.text) << s.v;
        const auto both = T::speed(s.v, s.v);
        EXPECT_EQ(both.downloadString(), s.text);
        EXPECT_EQ(both.uploadString(), s.text);
    }

    struct Progress { std::optional<std::int64_t> done, total; const char* text; };
    // Two decimals are rounded, so 99.999 prints as 100.00, and values above 100 are not capped.
    const Progress progress[] = {
        {0, 0, "Unknown"}, {5, std::nullopt, "Unknown"}, {4567, 10000, "45.67 %"}, {0, 100, "0.00 %"},
        {100, 100, "100.00 %"}, {200, 100, "200.00 %"}, {99999, 100000, "100.00 %"}, {1, 3, "33.33 %"},
    };
    for (const auto& p : progress) {
        auto t = T::task();
        t.completedLength = p.done;
        t.totalLength = p.total;
        EXPECT_EQ(t.progressString(), p.text) << p.done.value_or(-1) << "/" << p.total.value_or(-1);
    }

    struct Size { std::optional<std::int64_t> bytes; const char* text; };
    // A unit changes only above its limit: 1048576 is still 1024.00 KB, one byte more is 1.00 MB.
    const Size sizes[] = {
        {std::nullopt, "0.00 KB"}, {0, "Unknown"}, {1, "0.00 KB"}, {512, "0.50 KB"}, {1023, "1.00 KB"},
        {1048576, "1024.00 KB"}, {1048577, "1.00 MB"}, {734003200, "700.00 MB"}, {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"}, {1610612736, "1.50 GB"},
    };
    for (const auto& s : sizes) {
        auto t = T::task();
        t.fileSize = s.bytes;
        EXPECT_EQ(t.fileSizeString(), s.text) << s.bytes.value_or(-1);
    }

    struct Remaining { std::int64_t seconds; const char* text; };
    // Hours never roll over into days: 90061 is 25 * 3600 + 61. Division truncates toward zero, so
    // -100 splits into -1 minute and -40 seconds.
    const Remaining remaining[] = {
        {-1, " \xe2\x88\x9e remaining"}, {0, "00:00:00 remaining"}, {59, "00:00:59 remaining"},
        {3599, "00:59:59 remaining"}, {3600, "01:00:00 remaining"}, {90061, "25:01:01 remaining"},
        {360000, "100:00:00 remaining"}, {-100, "00:-1:-40 remaining"}, {85, "00:01:25 remaining"},
    };
    for (const auto& r : remaining) {
        // remaining = (total - completed) / speed with speed 1.
        auto t = T::task();
        t.completedLength = 0;
        t.totalLength = r.seconds;
        t.speed = T::speed(1, 0);
        // A failure here leaves checkAllTables only, so the locale test still reaches its cleanup.
        ASSERT_EQ(t.remaining(), r.seconds);
        EXPECT_EQ(t.remainingString(), r.text) << r.seconds;
    }
    auto unknown = T::task();
    EXPECT_EQ(unknown.remainingString(), " \xe2\x88\x9e remaining");
    EXPECT_EQ(std::string(" \xe2\x88\x9e remaining").size(), 14u);  // 12 characters, the infinity sign in 3 bytes
    // 600 left at 7 per second is 85.7, cut to 85 seconds.
    auto slow = T::task();
    slow.completedLength = 400;
    slow.totalLength = 1000;
    slow.speed = T::speed(7, 0);
    EXPECT_EQ(slow.remainingString(), "00:01:25 remaining");
}

}  // namespace

TEST(DisplayTextTest, TablesUnderTheCLocale) { checkAllTables(); }

TEST(DisplayTextTest, TablesUnderACommaDecimalLocale) {
    // Build a German locale of our own, so the test needs no system locale.
    testkit::TempDir dir;
    // The directory name must equal the name passed to setlocale, which looks it up under LOCPATH.
    const auto target = dir.path() / "de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "localedef failed (package locales)";
    ASSERT_EQ(setenv("LOCPATH", dir.path().c_str(), 1), 0);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    // Without this check the tables could pass under a point locale and prove nothing.
    ASSERT_STREQ(probe, "1,50");  // the locale is in force

    checkAllTables();

    // The locale belongs to the whole process, so later tests would inherit the comma.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}
