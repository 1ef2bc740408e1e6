// Engine operations, the handle cache and the per-download queries against
// a real embedded engine and loopback HTTP servers.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "testkit/torrent.hpp"

namespace enginehall_test {
namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

bool isLowerGidText(const std::string& s) {
    return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

TEST_F(EngineTest, AddUriEmptyGivesNullAndValidGivesAGidEveryQueryTakes) {
    start();
    EXPECT_FALSE(engine->addUri({}, {}));
    EXPECT_FALSE(engine->addUri({"no-scheme-here"}, {}));

    auto gid = engine->addUri({slowServer().url("big.bin")}, {{"out", "one.bin"}});
    ASSERT_TRUE(gid);
    EXPECT_TRUE(isLowerGidText(*gid)) << *gid;
    ASSERT_TRUE(waitForProgress(*gid));
    EXPECT_EQ(engine->getActiveDownload(), std::vector<std::string>{*gid});

    EXPECT_EQ(engine->getTotalLengthByGid(*gid), 4 * 1024 * 1024);
    EXPECT_EQ(engine->getNumberOfFilesByGid(*gid), 1);
    EXPECT_EQ(engine->getOptionByName("out", *gid), "one.bin");
    EXPECT_EQ(engine->getOptionByName("no-such-option", *gid), "");
    auto options = engine->getOptionsByGid(*gid);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->at("dir"), downloads().string());
    EXPECT_EQ(engine->getFollowingByGid(*gid), "0000000000000000");
    EXPECT_EQ(engine->getBelongsToGid(*gid), "0000000000000000");
    EXPECT_EQ(engine->getFollowedByGid(*gid), std::vector<std::string>{});
    EXPECT_EQ(engine->getErrorCodeByGid(*gid), -1);  // live, no error yet
    EXPECT_EQ(engine->getPieceLengthByGid(*gid), 1024u * 1024);
    EXPECT_EQ(engine->getNumberOfPiecesByGid(*gid), 4);

    // Plain HTTP: no BitTorrent metadata, empty info hash.
    auto meta = engine->getBtMetaInfoByGid(*gid);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mode(), EHBtFileModeNone);
    ASSERT_TRUE(meta->announceList());
    EXPECT_TRUE(meta->announceList()->empty());
    EXPECT_EQ(meta->creationDate(), std::chrono::system_clock::time_point{});
    EXPECT_EQ(engine->getInfoHashByGid(*gid), "");

    // The same download through its uppercase text: a second cache entry.
    const std::string up = upper(*gid);
    EXPECT_EQ(engine->getTotalLengthByGid(up), 4 * 1024 * 1024);
    EXPECT_NE(engine->getDownloadHandleByGid(up), engine->getDownloadHandleByGid(*gid));
    EXPECT_EQ(engine->deleteDownloadHandleByGid(up), 0);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), 0);
}

TEST_F(EngineTest, FilesAndFileByIndexBounds) {
    start();
    auto gid = engine->addUri({server().url("small.bin"), server().url("small.bin")}, {});
    ASSERT_TRUE(gid);
    ASSERT_TRUE(waitForStatus(*gid, EHDownloadStatusComplete));
    auto files = engine->getFilesByGid(*gid);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    const EHFileData& f = files->front();
    EXPECT_EQ(f.index(), 1);
    EXPECT_EQ(f.path(), (downloads() / "small.bin").string());
    EXPECT_EQ(f.length(), 64 * 1024);
    EXPECT_EQ(f.completedLength(), 64 * 1024);
    EXPECT_TRUE(f.selected());
    ASSERT_TRUE(f.uris());
    EXPECT_FALSE(f.uris()->empty());

    EXPECT_FALSE(engine->getFileByIndex(0, *gid));
    EXPECT_FALSE(engine->getFileByIndex(2, *gid));
    EXPECT_FALSE(engine->getFileByIndex(-1, *gid));
    auto first = engine->getFileByIndex(1, *gid);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path(), f.path());
    // All pieces there: a full bitfield (one piece of 1 MiB holds 64 KiB).
    EXPECT_EQ(engine->getBitfieldByGid(*gid), "80");
    EXPECT_EQ(engine->getErrorCodeByGid(*gid), 0);
    EXPECT_EQ(engine->getConnectionsByGid(*gid), 0);
}

TEST_F(EngineTest, TextsThatAreNoGidFindNothing) {
    start();
    auto gid = engine->addUri({slowServer().url("big.bin")}, {});
    ASSERT_TRUE(gid);
    for (const std::string& bad : {gid->substr(1), *gid + "0", std::string("0000000000000000"), std::string("")}) {
        EXPECT_EQ(engine->removeTasksByGid(bad, false), -1) << bad;
        EXPECT_EQ(engine->pauseTasksByGid(bad, false), -1) << bad;
        EXPECT_EQ(engine->getTotalLengthByGid(bad), -1) << bad;
        EXPECT_FALSE(engine->getFilesByGid(bad)) << bad;
        EXPECT_FALSE(engine->getFollowingByGid(bad)) << bad;
        EXPECT_EQ(engine->getPieceLengthByGid(bad), 0u) << bad;
        EXPECT_EQ(engine->getDownloadHandleByGid(bad), nullptr);
    }
    // The missing handle is cached too, so the entry exists once, then not.
    const std::string fifteen = gid->substr(1);
    EXPECT_EQ(engine->deleteDownloadHandleByGid("never-asked"), -1);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(fifteen), 0);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(fifteen), -1);
    EXPECT_NE(engine->getSatusByGid(*gid), -1);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), 0);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), -1);
}

TEST_F(EngineTest, CachedHandleKeepsItsSnapshotUntilErased) {
    start();
    auto gid = engine->addUri({slowServer().url("small.bin")}, {});  // two seconds at 32 KiB/s
    ASSERT_TRUE(gid);
    // Cached while live: its speed is that of the moment it was made.
    ASSERT_TRUE(waitForStatus(*gid, EHDownloadStatusActive));
    const int speed = engine->getDownloadSpeedByGid(*gid);
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(engine->getDownloadSpeedByGid(*gid), speed);

    // After completion the cached handle still says live; the lengths it
    // reads are current.
    ASSERT_TRUE(testkit::waitFor([&] { return engine->getCompletedLengthByGid(*gid) == 64 * 1024; }, 15s));
    ASSERT_TRUE(testkit::waitFor([&] {
        auto s = engine->getGlobalStatus();
        return s && s->numberOfStopped() == 1;
    }));
    const int cached = engine->getSatusByGid(*gid);
    EXPECT_TRUE(cached == EHDownloadStatusActive || cached == EHDownloadStatusWaiting ||
                cached == EHDownloadStatusPaused)
        << cached;
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), 0);
    EXPECT_EQ(engine->getSatusByGid(*gid), EHDownloadStatusComplete);
    EXPECT_EQ(engine->getDownloadSpeedByGid(*gid), 0);
}

TEST_F(EngineTest, SpeedSnapshotChangesOnlyAfterTheEntryIsErased) {
    start();
    auto gid = engine->addUri({slowServer().url("big.bin")}, {});
    ASSERT_TRUE(gid);
    // The first handle, made at once, saw little or no transfer yet.
    const int first = engine->getDownloadSpeedByGid(*gid);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(engine->getDownloadSpeedByGid(*gid), first);
    EXPECT_EQ(engine->getUploadLengthByGid(*gid), 0);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), 0);
    // A new handle: the speed of this moment, some 32 KiB/s.
    const int now = engine->getDownloadSpeedByGid(*gid);
    EXPECT_GT(now, 8 * 1024);
}

TEST_F(EngineTest, CachedHandleOutlivesItsPurgedDownload) {
    // No result is kept once a download ends: the engine lets go of it.
    start({{"max-download-result", "0"}});
    auto gid = engine->addUri({slowServer().url("small.bin")}, {{"out", "purged.bin"}});
    ASSERT_TRUE(gid);
    aria2::DownloadHandle* handle = engine->getDownloadHandleByGid(*gid);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(testkit::waitFor([&] {
        auto s = engine->getGlobalStatus();
        return s && s->numberOfActive() == 0 && s->numberOfWaiting() == 0;
    }, 15s));
    // Purged: a fresh look finds nothing.
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), 0);
    EXPECT_EQ(engine->getDownloadHandleByGid(*gid), nullptr);
    engine->deleteDownloadHandleByGid(*gid);
    // Let the loop run many passes over the ended download.
    std::this_thread::sleep_for(1200ms);
    // The handle made while it ran still reads it: it shares ownership of
    // the download's record (AddressSanitizer checks the reads).
    EXPECT_EQ(handle->getTotalLength(), 64 * 1024);
    EXPECT_EQ(handle->getCompletedLength(), 64 * 1024);
    EXPECT_EQ(handle->getNumFiles(), 1);
    auto files = handle->getFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, (downloads() / "purged.bin").string());
    EXPECT_EQ(handle->getFile(1).length, 64 * 1024);
    EXPECT_EQ(handle->getOption("out"), "purged.bin");
    EXPECT_FALSE(handle->getOptions().empty());
    EXPECT_EQ(handle->getBitfield().size(), 1u);
    EXPECT_EQ(handle->getBtMetaInfo().mode, aria2::BT_FILE_MODE_NONE);
    EXPECT_EQ(handle->getInfoHash(), "");
    EXPECT_GE(handle->getNumPieces(), 1);
}

// Entries cached before stop() are still there to erase after it; their
// handles are emptied, and answer as for no download.
TEST_F(EngineTest, CacheEntriesOutliveStop) {
    start();
    auto gid = engine->addUri({server().url("small.bin")}, {{"out", "kept.bin"}});
    ASSERT_TRUE(gid);
    ASSERT_TRUE(waitForStatus(*gid, EHDownloadStatusComplete));
    aria2::DownloadHandle* cached = engine->getDownloadHandleByGid(*gid);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->getOption("out"), "kept.bin");
    EXPECT_EQ(cached->getStatus(), aria2::DOWNLOAD_COMPLETE);
    // An entry erased before the stop, and one of a gid with no download.
    const std::string erased = upper(*gid);
    ASSERT_NE(engine->getDownloadHandleByGid(erased), nullptr);
    ASSERT_EQ(engine->deleteDownloadHandleByGid(erased), 0);
    const std::string none = "0000000000000001";
    EXPECT_EQ(engine->getTotalLengthByGid(none), -1);

    engine->stop();
    EXPECT_EQ(cached->getStatus(), aria2::DOWNLOAD_REMOVED);
    EXPECT_EQ(cached->getTotalLength(), 0);
    EXPECT_EQ(cached->getOption("out"), "");
    EXPECT_TRUE(cached->getFiles().empty());
    // Without engine nothing new is looked up; the old entries answer.
    EXPECT_EQ(engine->getDownloadHandleByGid(*gid), nullptr);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), 0);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(*gid), -1);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(none), 0);
    EXPECT_EQ(engine->deleteDownloadHandleByGid(erased), -1);
}

TEST_F(EngineTest, MetalinkAddsOneGidPerFile) {
    start();
    auto meta = tmp().write("two.meta4",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">\n"
                            "  <file name=\"m1.bin\"><url>" + server().url("small.bin") + "</url></file>\n"
                            "  <file name=\"m2.bin\"><url>" + server().url("big.bin") + "</url></file>\n"
                            "</metalink>\n");
    auto gids = engine->addMetalink(meta.string(), {});
    ASSERT_TRUE(gids);
    ASSERT_EQ(gids->size(), 2u);
    for (const auto& g : *gids) {
        EXPECT_TRUE(isLowerGidText(g));
        EXPECT_TRUE(waitForStatus(g, EHDownloadStatusComplete)) << g;
    }
    EXPECT_EQ(fs::file_size(downloads() / "m1.bin"), 64u * 1024);
    EXPECT_EQ(fs::file_size(downloads() / "m2.bin"), 4u * 1024 * 1024);

    auto junk = tmp().write("junk.meta4", "this is not a metalink document");
    EXPECT_FALSE(engine->addMetalink(junk.string(), {}));
    EXPECT_FALSE(engine->addMetalink((tmp() / "missing.meta4").string(), {}));
    EXPECT_FALSE(engine->addMetalink(meta.string(), {{"split", "many"}}));  // a refused value
    // A document that adds no download: an empty array, not a failure.
    auto empty = tmp().write("empty.meta4",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">\n</metalink>\n");
    EXPECT_EQ(engine->addMetalink(empty.string(), {}), std::vector<std::string>{});
}

TEST_F(EngineTest, TorrentWithWebSeedDownloadsAndReportsItsMetadata) {
    start({{"bt-enable-lpd", "false"}, {"enable-dht", "false"}, {"seed-time", "0"}});
    const std::string torrent =
        testkit::makeTorrent(files() / "small.bin", "http://127.0.0.1:1/announce", 16384);
    auto path = tmp().write("small.torrent", torrent);

    auto bad = tmp().write("bad.torrent", "d4:infoi1ee");
    EXPECT_FALSE(engine->addTorrent(bad.string(), {}));
    EXPECT_FALSE(engine->addTorrent((tmp() / "missing.torrent").string(), {}));

    auto gid = engine->addTorrent(path.string(), {server().url("small.bin")}, {});
    ASSERT_TRUE(gid);
    auto meta = engine->getBtMetaInfoByGid(*gid);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mode(), EHBtFileModeSingle);
    EXPECT_EQ(meta->name(), "small.bin");
    ASSERT_TRUE(meta->announceList());
    EXPECT_EQ(*meta->announceList(), (std::vector<std::vector<std::string>>{{"http://127.0.0.1:1/announce"}}));
    auto hash = engine->getInfoHashByGid(*gid);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->size(), 40u);
    EXPECT_EQ(engine->getPieceLengthByGid(*gid), 16384u);
    EXPECT_EQ(engine->getNumberOfPiecesByGid(*gid), 4);

    ASSERT_TRUE(testkit::waitFor([&] {
        bool done = engine->getCompletedLengthByGid(*gid) == 64 * 1024;
        return done;
    }, 20s));
    EXPECT_EQ(engine->getBitfieldByGid(*gid), "f0");
    EXPECT_EQ(testkit::readFile(downloads() / "small.bin"), testkit::readFile(files() / "small.bin"));

    // Without web seeds the download waits for peers that never come.
    engine->removeTasksByGid(*gid, true);
    auto second = engine->addTorrent(path.string(), {{"dir", (downloads() / "again").string()}});
    EXPECT_TRUE(second);
}

TEST_F(EngineTest, OptionsRefusedAndIgnored) {
    start({{"max-concurrent-downloads", "1"}});
    // A value the engine refuses: nothing added.
    EXPECT_FALSE(engine->addUri({server().url("small.bin")}, {{"split", "many"}}));
    // Options a new download may not take are ignored; it is still added.
    auto gid = engine->addUri({slowServer().url("big.bin")}, {{"max-concurrent-downloads", "9"}, {"enable-rpc", "true"}});
    ASSERT_TRUE(gid);
    EXPECT_EQ(engine->getGlobalOptionByName("max-concurrent-downloads"), "1");

    EXPECT_EQ(engine->changeOptionsByGid(*gid, {{"max-download-limit", "20K"}}), 0);
    EXPECT_EQ(engine->getOptionByName("max-download-limit", *gid), "20480");
    EXPECT_EQ(engine->changeOptionsByGid(*gid, {{"max-download-limit", "lots"}}), -1);
    EXPECT_EQ(engine->changeOptionsByGid("00000000000000ff", {{"max-download-limit", "1K"}}), -1);

    EXPECT_EQ(engine->changeGlobalOptionWithNewOptions({{"max-overall-download-limit", "100K"}}), 0);
    EXPECT_EQ(engine->getGlobalOptionByName("max-overall-download-limit"), "102400");
    EXPECT_EQ(engine->changeGlobalOptionWithNewOptions({{"max-overall-download-limit", "fast"}}), -1);
    EXPECT_EQ(engine->getGlobalOptionByName("no-such-option"), "");
    auto all = engine->getGlobalOptions();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->at("dir"), downloads().string());
    EXPECT_EQ(all->at("max-overall-download-limit"), "102400");
}

TEST_F(EngineTest, PauseResumeRemove) {
    start({{"max-concurrent-downloads", "1"}});
    auto active = addActiveSlowDownload("active.bin");
    auto waiting = engine->addUri({slowServer().url("big.bin")}, {{"out", "waiting.bin"}});
    ASSERT_TRUE(waiting);
    EXPECT_EQ(statusNow(*waiting), EHDownloadStatusWaiting);

    EXPECT_EQ(engine->pauseTasksByGid(*waiting, false), 0);
    EXPECT_EQ(engine->pauseTasksByGid(*waiting, false), -1);  // already set to pause
    EXPECT_EQ(statusNow(*waiting), EHDownloadStatusPaused);
    EXPECT_EQ(engine->unpauseTasksByGid(*waiting), 0);
    EXPECT_EQ(engine->unpauseTasksByGid(*waiting), -1);  // not paused any more
    EXPECT_EQ(statusNow(*waiting), EHDownloadStatusWaiting);

    EXPECT_EQ(engine->removeTasksByGid(*waiting, false), 0);
    EXPECT_EQ(engine->removeTasksByGid(*waiting, false), -1);
    EXPECT_EQ(engine->removeTasksByGid(active, true), 0);
    EXPECT_TRUE(waitForStatus(active, EHDownloadStatusRemoved));
    // A download taken out of the waiting queue leaves no result behind.
    EXPECT_EQ(statusNow(*waiting), -1);
    EXPECT_EQ(engine->getErrorCodeByGid(active), 31);
}

TEST_F(EngineTest, FailedDownloadReportsItsError) {
    start({{"max-tries", "1"}});
    auto gid = engine->addUri({server().url("missing.bin")}, {});
    ASSERT_TRUE(gid);
    ASSERT_TRUE(waitForStatus(*gid, EHDownloadStatusError));
    EXPECT_EQ(engine->getErrorCodeByGid(*gid), 3);  // resource not found
}

TEST_F(EngineTest, ChangePositionModes) {
    start({{"max-concurrent-downloads", "1"}});
    auto active = addActiveSlowDownload("active.bin");
    std::vector<std::string> waiting;
    for (int i = 0; i < 3; ++i) {
        auto g = engine->addUri({slowServer().url("big.bin")}, {{"out", "w" + std::to_string(i) + ".bin"}});
        ASSERT_TRUE(g);
        waiting.push_back(*g);
    }
    EXPECT_EQ(engine->changePosition(waiting[0], 0, EHOffsetModeEnd), 2);
    EXPECT_EQ(engine->changePosition(waiting[1], 100, EHOffsetModeSet), 2);
    EXPECT_EQ(engine->changePosition(waiting[1], -1, EHOffsetModeCur), 1);
    EXPECT_EQ(engine->changePosition(waiting[1], -10, EHOffsetModeCur), 0);
    EXPECT_EQ(engine->changePosition(waiting[2], 0, 7), 0);  // unknown mode counts from the start
    EXPECT_EQ(engine->changePosition(active, 0, EHOffsetModeSet), -1);
    EXPECT_EQ(engine->changePosition("00000000000000ff", 0, EHOffsetModeSet), -1);
}

// No network: no DHT, no local peer discovery, trackers only on a closed
// loopback port.
const EHOptions kBtLoopbackOnly{{"enable-dht", "false"}, {"enable-dht6", "false"}, {"bt-enable-lpd", "false"}};

TEST_F(EngineTest, MagnetLinkIsAnsweredBeforeItsMetadataArrives) {
    start(kBtLoopbackOnly);
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    // The hash written in capitals, a name and one tracker.
    auto gid = engine->addUri(
        {"magnet:?xt=urn:btih:" + upper(hash) + "&dn=named&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce"}, {});
    ASSERT_TRUE(gid);
    EXPECT_TRUE(isLowerGidText(*gid)) << *gid;
    const int status = engine->getSatusByGid(*gid);
    EXPECT_TRUE(status == EHDownloadStatusWaiting || status == EHDownloadStatusActive) << status;

    // The info hash is the link's, as lowercase text of its 20 bytes.
    EXPECT_EQ(engine->getInfoHashByGid(*gid), hash);
    auto meta = engine->getBtMetaInfoByGid(*gid);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name(), "");  // no metadata yet: no name, whatever the link calls it
    ASSERT_TRUE(meta->announceList());
    EXPECT_EQ(*meta->announceList(), (std::vector<std::vector<std::string>>{{"http://127.0.0.1:1/announce"}}));
    EXPECT_EQ(engine->getTotalLengthByGid(*gid), 0);
    EXPECT_EQ(engine->getBitfieldByGid(*gid), "");
    EXPECT_EQ(engine->getFollowedByGid(*gid), std::vector<std::string>{});
    EXPECT_EQ(engine->getFollowingByGid(*gid), "0000000000000000");
    EXPECT_EQ(engine->getErrorCodeByGid(*gid), -1);
    // One placeholder file, named after the link, for the metadata to come.
    auto files = engine->getFilesByGid(*gid);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().path(), "[METADATA]named");

    // Started, it looks for peers that never come until it is removed.
    ASSERT_TRUE(waitForStatus(*gid, EHDownloadStatusActive));
    EXPECT_EQ(engine->removeTasksByGid(*gid, true), 0);
    EXPECT_TRUE(waitForStatus(*gid, EHDownloadStatusRemoved));
    EXPECT_EQ(engine->getErrorCodeByGid(*gid), 31);
}

TEST_F(EngineTest, DownloadedTorrentIsFollowedByItsBitTorrentDownload) {
    start(kBtLoopbackOnly);
    tmp().write("files/small.torrent", testkit::makeTorrent(files() / "small.bin", "http://127.0.0.1:1/announce"));
    auto gid = engine->addUri({server().url("small.torrent")}, {});
    ASSERT_TRUE(gid);
    EXPECT_EQ(engine->getFollowedByGid(*gid), std::vector<std::string>{});
    // The cached handle reads who follows at each call.
    ASSERT_TRUE(testkit::waitFor([&] { return !engine->getFollowedByGid(*gid)->empty(); }));
    ASSERT_TRUE(waitForStatus(*gid, EHDownloadStatusComplete));
    auto followers = engine->getFollowedByGid(*gid);
    ASSERT_TRUE(followers);
    ASSERT_EQ(followers->size(), 1u);
    const std::string bt = followers->front();
    EXPECT_TRUE(isLowerGidText(bt)) << bt;
    EXPECT_EQ(engine->getFollowingByGid(bt), *gid);
    EXPECT_EQ(engine->getFollowingByGid(*gid), "0000000000000000");
    EXPECT_EQ(engine->getBelongsToGid(bt), "0000000000000000");
    auto meta = engine->getBtMetaInfoByGid(bt);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mode(), EHBtFileModeSingle);
    EXPECT_EQ(meta->name(), "small.bin");
    EXPECT_EQ(engine->getInfoHashByGid(bt)->size(), 40u);
}

TEST_F(EngineTest, MetalinkTorrentHoldsTheFileThatDependsOnIt) {
    start(kBtLoopbackOnly);
    // The torrent of the file comes from the slow server and takes minutes,
    // so the file waits on it throughout.
    auto meta = tmp().write("metaurl.meta4",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">\n"
                            "  <file name=\"m1.bin\">\n"
                            "    <metaurl mediatype=\"torrent\">" + slowServer().url("big.bin") + "</metaurl>\n"
                            "    <url>" + server().url("small.bin") + "</url>\n"
                            "  </file>\n"
                            "</metalink>\n");
    auto gids = engine->addMetalink(meta.string(), {});
    ASSERT_TRUE(gids);
    ASSERT_EQ(gids->size(), 2u);  // the torrent's download first, then the file's
    const std::string torrent = (*gids)[0], file = (*gids)[1];
    EXPECT_EQ(engine->getBelongsToGid(torrent), file);
    EXPECT_EQ(engine->getBelongsToGid(file), "0000000000000000");
    ASSERT_TRUE(waitForStatus(torrent, EHDownloadStatusActive));
    std::this_thread::sleep_for(300ms);  // a few passes: the file stays behind its torrent
    EXPECT_EQ(statusNow(file), EHDownloadStatusWaiting);

    // Waiting on another download, it cannot be removed; pausing it is fine.
    EXPECT_EQ(engine->removeTasksByGid(file, false), -1);
    EXPECT_EQ(statusNow(file), EHDownloadStatusWaiting);
    EXPECT_EQ(engine->pauseTasksByGid(file, false), 0);
    EXPECT_EQ(statusNow(file), EHDownloadStatusPaused);
    // Once the torrent's download is gone, nothing holds it.
    EXPECT_EQ(engine->removeTasksByGid(torrent, true), 0);
    ASSERT_TRUE(waitForStatus(torrent, EHDownloadStatusRemoved));
    EXPECT_EQ(engine->removeTasksByGid(file, false), 0);
    EXPECT_EQ(statusNow(file), -1);
}

}  // namespace
}  // namespace enginehall_test
