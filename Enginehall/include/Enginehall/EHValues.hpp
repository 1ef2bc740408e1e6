// The value classes that carry aria2's records to the host, the integer
// codes that stand for aria2's enumerations, and the version of the aria2
// library the bridge is built with.
//
// A new object holds zeros, false and nulls until its properties are set.
// Texts read from the engine are absent (null) when the engine's bytes are
// not valid UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Enginehall/Export.hpp"

// Download status, the numbers of aria2::DownloadStatus.
enum EHDownloadStatus : std::int32_t {
    EHDownloadStatusActive = 0,
    EHDownloadStatusWaiting = 1,
    EHDownloadStatusPaused = 2,
    EHDownloadStatusComplete = 3,
    EHDownloadStatusError = 4,
    EHDownloadStatusRemoved = 5,
};

// Status of one URI of a file, the numbers of aria2::UriStatus.
enum EHUriStatus : std::int32_t {
    EHUriStatusUsed = 0,
    EHUriStatusWaiting = 1,
};

// File mode of a BitTorrent download, the numbers of aria2::BtFileMode.
enum EHBtFileMode : std::int32_t {
    EHBtFileModeNone = 0,
    EHBtFileModeSingle = 1,
    EHBtFileModeMulti = 2,
};

// Where a position change counts from, the numbers of aria2::OffsetMode.
enum EHOffsetMode : std::int32_t {
    EHOffsetModeSet = 0,  // from the start of the waiting queue
    EHOffsetModeCur = 1,  // from the download's current place
    EHOffsetModeEnd = 2,  // from the end of the waiting queue
};

// The engine's global statistics.
class ENGINEHALL_EXPORT EHGlobalStatus {
public:
    // Overall download speed, bytes per second.
    int downloadSpeed() const noexcept { return downloadSpeed_; }
    void setDownloadSpeed(int value) noexcept { downloadSpeed_ = value; }
    // Overall upload speed, bytes per second.
    int uploadSpeed() const noexcept { return uploadSpeed_; }
    void setUploadSpeed(int value) noexcept { uploadSpeed_ = value; }
    // Downloads in progress.
    int numberOfActive() const noexcept { return numberOfActive_; }
    void setNumberOfActive(int value) noexcept { numberOfActive_ = value; }
    // Downloads ended (complete, failed or removed) that the engine still reports.
    int numberOfStopped() const noexcept { return numberOfStopped_; }
    void setNumberOfStopped(int value) noexcept { numberOfStopped_ = value; }
    // Downloads in the waiting queue, paused ones included.
    int numberOfWaiting() const noexcept { return numberOfWaiting_; }
    void setNumberOfWaiting(int value) noexcept { numberOfWaiting_ = value; }

private:
    int downloadSpeed_ = 0;
    int uploadSpeed_ = 0;
    int numberOfActive_ = 0;
    int numberOfStopped_ = 0;
    int numberOfWaiting_ = 0;
};

// One URI of a file.
class ENGINEHALL_EXPORT EHUriData {
public:
    const std::optional<std::string>& uri() const noexcept { return uri_; }
    void setUri(std::optional<std::string> value) { uri_ = std::move(value); }
    // EHUriStatus: 0 already used, 1 still waiting.
    int status() const noexcept { return status_; }
    void setStatus(int value) noexcept { status_ = value; }

private:
    std::optional<std::string> uri_;
    int status_ = 0;
};

// One file of a download.
class ENGINEHALL_EXPORT EHFileData {
public:
    // 1-based position of the file in its download.
    int index() const noexcept { return index_; }
    void setIndex(int value) noexcept { index_ = value; }
    const std::optional<std::string>& path() const noexcept { return path_; }
    void setPath(std::optional<std::string> value) { path_ = std::move(value); }
    // File size in bytes.
    std::int64_t length() const noexcept { return length_; }
    void setLength(std::int64_t value) noexcept { length_ = value; }
    // Bytes of the file already downloaded.
    std::int64_t completedLength() const noexcept { return completedLength_; }
    void setCompletedLength(std::int64_t value) noexcept { completedLength_ = value; }
    // True when the file is chosen for download.
    bool selected() const noexcept { return selected_; }
    void setSelected(bool value) noexcept { selected_ = value; }
    // The file's URIs, used ones first, then waiting ones.
    const std::optional<std::vector<EHUriData>>& uris() const noexcept { return uris_; }
    void setUris(std::optional<std::vector<EHUriData>> value) { uris_ = std::move(value); }

private:
    int index_ = 0;
    std::optional<std::string> path_;
    std::int64_t length_ = 0;
    std::int64_t completedLength_ = 0;
    bool selected_ = false;
    std::optional<std::vector<EHUriData>> uris_;
};

// The BitTorrent metadata of a download.
class ENGINEHALL_EXPORT EHBtMetaInfoData {
public:
    using Date = std::chrono::system_clock::time_point;

    // The announce tiers in order, each the tier's tracker URIs in order.
    const std::optional<std::vector<std::vector<std::string>>>& announceList() const noexcept {
        return announceList_;
    }
    void setAnnounceList(std::optional<std::vector<std::vector<std::string>>> value) {
        announceList_ = std::move(value);
    }
    const std::optional<std::string>& comment() const noexcept { return comment_; }
    void setComment(std::optional<std::string> value) { comment_ = std::move(value); }
    const std::optional<Date>& creationDate() const noexcept { return creationDate_; }
    void setCreationDate(std::optional<Date> value) noexcept { creationDate_ = value; }
    // EHBtFileMode: 1 single file, 2 multiple files, 0 not BitTorrent.
    int mode() const noexcept { return mode_; }
    void setMode(int value) noexcept { mode_ = value; }
    const std::optional<std::string>& name() const noexcept { return name_; }
    void setName(std::optional<std::string> value) { name_ = std::move(value); }

private:
    std::optional<std::vector<std::vector<std::string>>> announceList_;
    std::optional<std::string> comment_;
    std::optional<Date> creationDate_;
    int mode_ = 0;
    std::optional<std::string> name_;
};

// The version of the aria2 source that the bundled libaria2 was built from.
ENGINEHALL_EXPORT extern const std::string EmbeddedAria2Version;
