// Enginehall: runs one aria2 download engine inside the host process.
//
//     auto engine = Enginehall::initWithOptions({{"dir", "/tmp/downloads"}});
//     auto gid = engine->addUri({"http://127.0.0.1:8080/file.iso"}, {});
//     ...
//     engine->stop();
//
// The engine's event loop runs on the bridge's own serial queue,
// "com.brantoly.Tovel.gcd.enginehall". Every other method is called on a
// thread of the host's choice and returns its result there; the bridge keeps
// these calls from running at the same time as the loop or as each other,
// and wakes the loop so that a call never waits out its idle poll or a
// download that keeps the engine busy.
//
// A process runs one engine in its life: aria2's process-wide tables are
// freed for good when the engine stops. A bridge created while another holds
// the engine, or after it was stopped, has no engine and says so on
// standard error.
//
// Failures: -1 for signed numbers, 0 for the piece length, and null (empty
// optionals and pointers) for texts, arrays, dictionaries and value objects.
// A bridge without engine answers every method so.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <aria2/aria2.h>

#include "Enginehall/EHConversions.hpp"
#include "Enginehall/EHValues.hpp"
#include "Enginehall/Export.hpp"

namespace platform::dispatch {
class SerialQueue;
}

// Prints "event is %d\n" with the event's number and returns 0. aria2 calls it
// on the engine queue, inside the event loop, once for every download event.
ENGINEHALL_EXPORT int downloadEventCallback(aria2::Session* session, aria2::DownloadEvent event,
                                            aria2::A2Gid gid, void* userData);

class ENGINEHALL_EXPORT Enginehall : public std::enable_shared_from_this<Enginehall> {
public:
    // How long stop() waits for paused downloads to wind down before it
    // halts the engine anyway.
    static constexpr std::chrono::seconds stopWaitBound{10};

    // An engine with aria2's default options.
    static std::shared_ptr<Enginehall> init();
    // An engine with the given options (for example "dir", "enable-rpc",
    // "rpc-listen-port", "rpc-secret"). aria2 also reads its own
    // configuration file (~/.aria2/aria2.conf) unless "no-conf" is "true";
    // "conf-path" names another. The loop keeps the bridge alive until it
    // returns after a halt.
    static std::shared_ptr<Enginehall> initWithOptions(const EHOptions& options);

    ~Enginehall();
    Enginehall(const Enginehall&) = delete;
    Enginehall& operator=(const Enginehall&) = delete;

    // Pauses the active downloads, waits (checking every 100 ms, at most
    // stopWaitBound) until none is active, halts the engine, waits for the
    // loop to return, then finalises the engine and the library. A second
    // call returns at once. Must not be called on the engine queue: there it
    // says so on standard error and does nothing.
    void stop();
    // Asks for a graceful or an immediate halt and returns at once: 0, or -1
    // without engine. stop() finalises afterwards.
    int shutdownByforce(bool force);

    // Engine operations. Gid arguments are gid texts.
    std::optional<std::string> addUri(const std::vector<std::string>& uris, const EHOptions& options);
    std::optional<std::vector<std::string>> addMetalink(const std::string& path, const EHOptions& options);
    std::optional<std::string> addTorrent(const std::string& path, const EHOptions& options);
    std::optional<std::string> addTorrent(const std::string& path, const std::vector<std::string>& webSeedUris,
                                          const EHOptions& options);
    std::optional<std::vector<std::string>> getActiveDownload();
    int removeTasksByGid(const std::string& gid, bool force);
    int pauseTasksByGid(const std::string& gid, bool force);
    int unpauseTasksByGid(const std::string& gid);
    int changeOptionsByGid(const std::string& gid, const EHOptions& newOptions);
    std::optional<std::string> getGlobalOptionByName(const std::string& name);
    std::optional<EHOptions> getGlobalOptions();
    int changeGlobalOptionWithNewOptions(const EHOptions& options);
    std::unique_ptr<EHGlobalStatus> getGlobalStatus();
    // The download's new place in the waiting queue (mode: EHOffsetMode).
    int changePosition(const std::string& gid, int to, int mode);

    // Per-download queries, through the cached handle of the gid text.
    // Speeds and upload length are those of the moment the handle was made;
    // a handle made while the download was live keeps reporting it as
    // active, waiting or paused. Erase the entry for current values.
    int getSatusByGid(const std::string& gid);
    std::int64_t getTotalLengthByGid(const std::string& gid);
    std::int64_t getCompletedLengthByGid(const std::string& gid);
    std::int64_t getUploadLengthByGid(const std::string& gid);
    // The piece bitfield in lowercase hexadecimal, first piece in the most
    // significant bit of the first byte; empty while there is no piece data.
    std::optional<std::string> getBitfieldByGid(const std::string& gid);
    int getDownloadSpeedByGid(const std::string& gid);
    int getUploadSpeedByGid(const std::string& gid);
    // The BitTorrent info hash as 40 lowercase hexadecimal digits; empty for
    // other downloads.
    std::optional<std::string> getInfoHashByGid(const std::string& gid);
    std::uint64_t getPieceLengthByGid(const std::string& gid);
    int getNumberOfPiecesByGid(const std::string& gid);
    int getConnectionsByGid(const std::string& gid);
    int getErrorCodeByGid(const std::string& gid);
    std::optional<std::vector<std::string>> getFollowedByGid(const std::string& gid);
    std::optional<std::string> getFollowingByGid(const std::string& gid);
    std::optional<std::string> getBelongsToGid(const std::string& gid);
    std::optional<std::vector<EHFileData>> getFilesByGid(const std::string& gid);
    int getNumberOfFilesByGid(const std::string& gid);
    // index is 1-based; null outside 1 to the number of files.
    std::unique_ptr<EHFileData> getFileByIndex(int index, const std::string& gid);
    std::unique_ptr<EHBtMetaInfoData> getBtMetaInfoByGid(const std::string& gid);
    std::optional<std::string> getOptionByName(const std::string& name, const std::string& gid);
    std::optional<EHOptions> getOptionsByGid(const std::string& gid);

    // The handle cache, keyed by the gid text exactly as written; null when
    // the engine knows no such download (cached too). A handle is the
    // bridge's own: any thread may query it at any time, each query taking
    // its turn like a method of the bridge, and what it returns by
    // reference stays valid until stop(). Erasing an entry does not free its
    // handle. stop() frees the handles of erased entries; those of cached
    // entries stay until erased or the bridge is released, and answer as
    // for no download (status removed, numbers 0, error code -1, texts and
    // lists empty).
    aria2::DownloadHandle* getDownloadHandleByGid(const std::string& gid);
    // 0 when the text had an entry, now erased; -1 when it had none. Works
    // with or without engine, before and after stop().
    int deleteDownloadHandleByGid(const std::string& gid);

    // The engine queue. The loop occupies it until it returns after a halt.
    const std::shared_ptr<platform::dispatch::SerialQueue>& aria2Queue() const noexcept;

private:
    struct Impl;
    Enginehall();

    std::unique_ptr<Impl> impl_;
};
