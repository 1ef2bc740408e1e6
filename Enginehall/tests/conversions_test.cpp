/*
 * Checks the conversions between aria2's types and the host's in both directions, without starting
 * an engine. The cases build aria2 values by hand, convert them and compare the results with
 * literals, so the expected numbers and texts are a contract with the host. Much of the weight
 * lies on input that does not fit: malformed gids, unknown enum values, bytes that are not UTF-8
 * and dates out of range. Each has a fixed fallback rather than an error.
 */
#include "Enginehall/EHConversions.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "records.hpp"

namespace {

TEST(GidText, WrittenAsSixteenLowercaseZeroPaddedDigits) {
    EXPECT_EQ(GidToEH(0), "0000000000000000");
    EXPECT_EQ(GidToEH(255), "00000000000000ff");
    EXPECT_EQ(GidToEH(0xDEADBEEF01234567ULL), "deadbeef01234567");
}

TEST(GidText, ReadOnlyFromSixteenHexDigitsThatAreNotAllZero) {
    // A result of 0 marks a text that is no gid. The two cases with a zero byte pass their length
    // explicitly, since std::string would otherwise stop at that byte; the first would shrink to
    // sixteen valid digits and be read as 255. The second literal is split in two so that the
    // digits after \0 are not taken into the octal escape: 7 digits, the zero byte and 8 digits
    // make 16.
    const std::vector<std::tuple<std::string, aria2::A2Gid>> cases = {
        {"00000000000000ff", 255},
        {"00000000000000FF", 255},
        {"DeadBeef01234567", 0xDEADBEEF01234567ULL},
        {"ffffffffffffffff", ~0ULL},
        {"", 0},
        {"ff", 0},
        {"000000000000000ff", 0},  // 17 digits
        {"0000000000000ff", 0},    // 15 digits
        {"0000000000000000", 0},
        {"00000000000000fg", 0},
        {"0x000000000000ff", 0},
        {" 00000000000000f", 0},
        {std::string("00000000000000ff\0", 17), 0},   // zero byte after 16 digits
        {std::string("0000000\0" "00000000", 16), 0},  // zero byte inside
    };
    for (const auto& [text, gid] : cases) {
        EXPECT_EQ(EHToGid(text), gid) << '"' << text << '"';
    }
}

TEST(GidText, RoundTripsEveryNonZeroGid) {
    // Samples at the edges: the smallest gid, one with just the top bit set, which a signed
    // conversion would mishandle, and one with all 64 bits set.
    for (aria2::A2Gid gid : {1ULL, 255ULL, 0x8000000000000000ULL, 0x0123456789abcdefULL, ~0ULL}) {
        EXPECT_EQ(EHToGid(GidToEH(gid)), gid);
    }
    // Writing a list does not filter: gid 0 is written out although reading it back also means "no
    // gid".
    EXPECT_EQ(GidsToEH({1, 0, 255}), (std::vector<std::string>{"0000000000000001", "0000000000000000", "00000000000000ff"}));
    EXPECT_TRUE(GidsToEH({}).empty());
    // An unreadable text becomes 0 in its place instead of being dropped, so the results line up
    // with the input by position.
    EXPECT_EQ(EHToGids({"0000000000000001", "nope", "00000000000000FF"}), (std::vector<aria2::A2Gid>{1, 0, 255}));
}

TEST(IntegerCodes, UnknownLibraryValuesFallBack) {
    // The codes 0 to 4 pass through unchanged. 5 is both the code for removed and the fallback, so
    // 6 and 7 also read as removed.
    for (int v = 0; v <= 4; ++v) {
        EXPECT_EQ(DownloadStatusToEH(static_cast<aria2::DownloadStatus>(v)), v);
    }
    EXPECT_EQ(DownloadStatusToEH(aria2::DOWNLOAD_REMOVED), 5);
    EXPECT_EQ(DownloadStatusToEH(static_cast<aria2::DownloadStatus>(7)), 5);
    EXPECT_EQ(DownloadStatusToEH(static_cast<aria2::DownloadStatus>(6)), 5);
    EXPECT_EQ(UriStatusToEH(aria2::URI_USED), 0);
    EXPECT_EQ(UriStatusToEH(aria2::URI_WAITING), 1);
    EXPECT_EQ(BtFileModeToEH(aria2::BT_FILE_MODE_NONE), 0);
    EXPECT_EQ(BtFileModeToEH(aria2::BT_FILE_MODE_SINGLE), 1);
    EXPECT_EQ(BtFileModeToEH(aria2::BT_FILE_MODE_MULTI), 2);
    // One past the last known mode falls back to 0, the code for none.
    EXPECT_EQ(BtFileModeToEH(static_cast<aria2::BtFileMode>(3)), 0);
    EXPECT_EQ(EHToOffsetMode(0), aria2::OFFSET_MODE_SET);
    EXPECT_EQ(EHToOffsetMode(1), aria2::OFFSET_MODE_CUR);
    EXPECT_EQ(EHToOffsetMode(2), aria2::OFFSET_MODE_END);
    // Host codes on either side of the range 0 to 2 become OFFSET_MODE_SET, the same as 0.
    EXPECT_EQ(EHToOffsetMode(3), aria2::OFFSET_MODE_SET);
    EXPECT_EQ(EHToOffsetMode(-1), aria2::OFFSET_MODE_SET);
}

// Where dir is given first as "/a" and then as a byte that is not UTF-8, the expected result has
// no dir at all: the unreadable later value still displaces the earlier one.
TEST(OptionLists, KeyValsToDictionary) {
    EXPECT_TRUE(KeyValsToEH({}).empty());
    EXPECT_EQ(KeyValsToEH({{"split", "5"}}), (EHOptions{{"split", "5"}}));
    // A later pair for the same name wins.
    EXPECT_EQ(KeyValsToEH({{"dir", "/a"}, {"split", "5"}, {"dir", "/b"}}), (EHOptions{{"dir", "/b"}, {"split", "5"}}));
    // Bytes that are not UTF-8 give no entry; the text ends at a zero byte.
    EXPECT_EQ(KeyValsToEH({{"dir", "/a"}, {"dir", "\xff"}, {"\xc0\xaf", "x"}, {"out", std::string("f\0g", 3)}}),
              (EHOptions{{"out", "f"}}));
    // An empty value keeps its entry, unlike an unreadable one.
    EXPECT_EQ(KeyValsToEH({{"out", "\xc3\xa9t\xc3\xa9"}, {"empty", ""}}),
              (EHOptions{{"empty", ""}, {"out", "\xc3\xa9t\xc3\xa9"}}));
}

TEST(OptionLists, DictionaryAndUrisToLibrary) {
    EXPECT_TRUE(EHToKeyVals({}).empty());
    // aria2::KeyVals is a sequence, so this comparison also fixes the order of the pairs.
    EXPECT_EQ(EHToKeyVals({{"dir", "/tmp"}, {"split", "5"}}),
              (aria2::KeyVals{{"dir", "/tmp"}, {"split", "5"}}));
    EXPECT_TRUE(EHToUris({}).empty());
    EXPECT_EQ(EHToUris({"http://a/1", "http://b/2"}), (std::vector<std::string>{"http://a/1", "http://b/2"}));
}

TEST(Records, FileDataWithUrisAndInvalidText) {
    aria2::FileData file;
    file.index = 2;
    file.path = "/tmp/\xe2\x82\xac.bin";
    file.length = 1 << 20;
    file.completedLength = 4096;
    file.selected = true;
    file.uris = {{"http://127.0.0.1/a", aria2::URI_USED}, {"http://127.0.0.1/b", aria2::URI_WAITING}};
    EHFileData out = FileDataToEH(file);
    EXPECT_EQ(out.index(), 2);
    EXPECT_EQ(out.path(), "/tmp/\xe2\x82\xac.bin");
    EXPECT_EQ(out.length(), 1 << 20);
    EXPECT_EQ(out.completedLength(), 4096);
    EXPECT_TRUE(out.selected());
    // ASSERT ends the case here if the list is absent or of the wrong size; EXPECT would go on to
    // the dereferences and indexing below.
    ASSERT_TRUE(out.uris());
    ASSERT_EQ(out.uris()->size(), 2u);
    EXPECT_EQ((*out.uris())[0].uri(), "http://127.0.0.1/a");
    EXPECT_EQ((*out.uris())[0].status(), 0);
    EXPECT_EQ((*out.uris())[1].status(), 1);

    aria2::FileData bare{};  // every field zero: a bool read uninitialised is undefined
    bare.path = "\xed\xa0\x80";  // a surrogate: not UTF-8
    EHFileData none = FileDataToEH(bare);
    EXPECT_FALSE(none.path());
    ASSERT_TRUE(none.uris());  // an empty array, not null
    EXPECT_TRUE(none.uris()->empty());
    EXPECT_TRUE(UriDatasToEH({}).empty());
}

// A value object nobody has filled has no lists, whereas one converted from an empty record holds
// empty lists.
TEST(Records, NewValueObjectsHoldZerosAndNulls) {
    EHFileData file;
    EXPECT_EQ(file.index(), 0);
    EXPECT_FALSE(file.path());
    EXPECT_FALSE(file.uris());
    EHBtMetaInfoData info;
    EXPECT_FALSE(info.announceList());
    EXPECT_FALSE(info.creationDate());
    EXPECT_FALSE(info.name());
    EHUriData uri;
    EXPECT_FALSE(uri.uri());
    EXPECT_EQ(uri.status(), 0);
}

TEST(Records, GlobalStatusCountsGoToTheirMeaning) {
    aria2::GlobalStat stat{};
    // Five different numbers, so that any two properties swapped show up: waiting must give 4 and
    // stopped 5.
    stat.downloadSpeed = 1000;
    stat.uploadSpeed = 20;
    stat.numActive = 3;
    stat.numWaiting = 4;
    stat.numStopped = 5;
    EHGlobalStatus s = enginehall_detail::globalStatusToEH(stat);
    EXPECT_EQ(s.downloadSpeed(), 1000);
    EXPECT_EQ(s.uploadSpeed(), 20);
    EXPECT_EQ(s.numberOfActive(), 3);
    EXPECT_EQ(s.numberOfWaiting(), 4);
    EXPECT_EQ(s.numberOfStopped(), 5);
}

TEST(Records, BtMetaInfo) {
    // What the engine reports for a download that is not BitTorrent.
    aria2::BtMetaInfoData empty;
    // The struct is declared without braces, which leaves its plain fields unset, so both get a
    // value before the conversion reads them.
    empty.creationDate = 0;
    empty.mode = aria2::BT_FILE_MODE_NONE;
    EHBtMetaInfoData none = enginehall_detail::btMetaInfoToEH(empty);
    ASSERT_TRUE(none.announceList());
    EXPECT_TRUE(none.announceList()->empty());
    EXPECT_EQ(none.comment(), "");
    EXPECT_EQ(none.name(), "");
    EXPECT_EQ(none.mode(), 0);
    // A creation date of 0 is not treated as missing: it becomes a date that is present and equal
    // to the clock's epoch.
    ASSERT_TRUE(none.creationDate());
    EXPECT_EQ(*none.creationDate(), std::chrono::system_clock::time_point{});

    aria2::BtMetaInfoData full;
    // The second URI holds a byte that is not valid UTF-8, so the first tier shrinks from two URIs
    // to one and the second tier is untouched.
    full.announceList = {{"http://t1/announce", "http://\xff/bad"}, {"udp://t2:80"}};
    full.comment = "made by a test";
    full.creationDate = 1700000000;
    full.mode = aria2::BT_FILE_MODE_MULTI;
    full.name = "folder";
    EHBtMetaInfoData out = enginehall_detail::btMetaInfoToEH(full);
    ASSERT_TRUE(out.announceList());
    EXPECT_EQ(*out.announceList(),
              (std::vector<std::vector<std::string>>{{"http://t1/announce"}, {"udp://t2:80"}}));
    EXPECT_EQ(out.comment(), "made by a test");
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*out.creationDate()), 1700000000);
    EXPECT_EQ(out.mode(), 2);
    EXPECT_EQ(out.name(), "folder");
}

TEST(Records, BtCreationDateBeyondTheClockSaturates) {
    // The creation date comes from the torrent file as any 64-bit number;
    // dates the clock cannot hold stay at its far ends instead of wrapping.
    using Date = EHBtMetaInfoData::Date;
    using std::chrono::seconds;
    // The last whole second the clock can hold. With 64-bit nanosecond ticks it is 9223372036, so
    // that value still converts exactly and 9223372037 is the first to give Date::max(). The
    // negative side mirrors it, with -9223372037 the first to give Date::min().
    const auto limit = std::chrono::duration_cast<seconds>(Date::duration::max()).count();
    const std::vector<std::tuple<std::int64_t, Date>> cases = {
        {-1, Date(seconds(-1))},
        {limit, Date(seconds(limit))},
        {-limit, Date(seconds(-limit))},
        {limit + 1, Date::max()},
        {99999999999LL, Date::max()},
        {INT64_MAX, Date::max()},
        {-limit - 1, Date::min()},
        {INT64_MIN, Date::min()},
    };
    for (const auto& [when, date] : cases) {
        aria2::BtMetaInfoData info{};
        // The 64-bit extremes reach the conversion unchanged where time_t has 64 bits.
        info.creationDate = static_cast<time_t>(when);
        auto out = enginehall_detail::btMetaInfoToEH(info);
        ASSERT_TRUE(out.creationDate()) << when;
        EXPECT_EQ(*out.creationDate(), date) << when;
    }
}

TEST(Version, ComesFromTheBuiltAria2Source) {
    // The build passes the version of the source libaria2 was built from.
    EXPECT_EQ(EmbeddedAria2Version, ENGINEHALL_TEST_ARIA2_VERSION);
    // The equality above would also hold if both macros carried the same wrong version; this rules
    // out one such value.
    EXPECT_NE(EmbeddedAria2Version, "1.34.0");
}

}  // namespace
