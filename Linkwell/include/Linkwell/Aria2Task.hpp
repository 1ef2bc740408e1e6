// One download as aria2 reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Linkwell/Aria2Speed.hpp"
#include "Linkwell/Export.hpp"

class Linkwell;
struct LinkwellTestAccess;

// A plain value. Every stored field is optional; callers may read and assign
// each of them. The computed values and display texts are worked out from
// the fields at every read.
class LINKWELL_EXPORT Aria2Task {
public:
    std::optional<std::string> gid;
    std::optional<std::string> status;
    std::optional<bool> isBtTask;
    std::optional<std::string> title;
    std::optional<std::int64_t> completedLength;  // bytes
    std::optional<std::int64_t> totalLength;      // bytes
    std::optional<std::string> filePath;              // downloads other than torrents
    std::optional<std::string> torrentDirectoryPath;  // torrents
    std::optional<std::string> fileName;              // downloads other than torrents
    std::optional<std::vector<std::vector<std::string>>> uris;  // one URI list per file
    std::optional<Aria2Speed> speed;
    std::optional<std::int64_t> fileSize;  // bytes

    // The directory of filePath with a leading and a trailing "/"
    // ("/a/b/f.iso" gives "/a/b/"); none without a usable path.
    std::optional<std::string> dirPath() const;
    // Seconds until done at the current download speed; -1 when unknown.
    std::int64_t remaining() const;
    // Completed share in percent; -1 when unknown.
    double progress() const;

    // "45.67 %", or "Unknown".
    std::string progressString() const;
    // "700.00 MB", "0.50 KB", "1.50 GB", or "Unknown" for a size of 0.
    std::string fileSizeString() const;
    // "01:02:03 remaining", or " \u221e remaining" when unknown.
    std::string remainingString() const;

private:
    friend class Linkwell;
    friend struct LinkwellTestAccess;
    Aria2Task() = default;

    static std::string getStringByFileSize(double kibibytes);
};
