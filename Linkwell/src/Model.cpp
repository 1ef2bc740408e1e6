// The task, speed and global-status values, their conversions from aria2's
// reply documents and their computed values.
#include <limits>

#include "Linkwell/Linkwell.hpp"
#include "PathParts.hpp"
#include "platform/json.hpp"
#include "platform/text.hpp"

using linkwell_detail::lastPathPart;
using platform::json::Value;
using platform::json::View;

namespace {

// A speed text: an optional sign and one or more digits, nothing else, within
// int64. Anything else gives 0.
std::int64_t speedFromText(std::string_view text) { return platform::text::decimalInteger(text).value_or(0); }

// Splits at every "/", keeping empty parts: "" gives one empty part.
std::vector<std::string_view> splitPath(std::string_view path) {
    // The parts are views into the caller's text and must not outlive it. "/a/b" gives "", "a" and
    // "b".
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

}  // namespace

// Reads in place: the only copies made are the texts the task keeps.
Aria2Task Linkwell::taskFromJSON(const View& e) {
    const auto [gid, status, bittorrent, files, dir, completedLength, totalLength, downloadSpeed, uploadSpeed] =
        e.lookup("gid", "status", "bittorrent", "files", "dir", "completedLength", "totalLength", "downloadSpeed",
                 "uploadSpeed");
    Aria2Task task;
    task.gid = std::string(gid.stringView());
    task.status = std::string(status.stringView());
    const View torrentName = bittorrent["info"]["name"];
    const std::string_view firstPath = files[0]["path"].stringView();
    if (torrentName.isString()) {
        task.isBtTask = true;
        task.title = std::string(torrentName.stringView());
        // The last-but-one part of the path: what precedes its last "/" ends in it.
        if (const auto last = firstPath.rfind('/'); last != std::string_view::npos) {
            std::string path(dir.stringView());
            path += '/';
            path += lastPathPart(firstPath.substr(0, last));
            task.torrentDirectoryPath = std::move(path);
        }
    } else {
        task.isBtTask = false;
        task.title = lastPathPart(firstPath);
        task.fileName = task.title;
        task.filePath = std::string(firstPath);
    }
    task.completedLength = completedLength.intValue();
    task.totalLength = totalLength.intValue();
    task.speed = Aria2Speed(speedFromText(downloadSpeed.stringView()), speedFromText(uploadSpeed.stringView()));
    task.fileSize = task.totalLength;  // the same read
    if (files.isArray()) {
        std::vector<std::vector<std::string>> uris;
        const auto fileList = files.elements();
        uris.reserve(fileList.size());
        for (const View file : fileList) {
            std::vector<std::string>& list = uris.emplace_back();
            const auto entries = file["uris"].elements();
            list.reserve(entries.size());
            for (const View entry : entries) list.emplace_back(entry["uri"].stringView());
        }
        task.uris = std::move(uris);
    }
    return task;
}

Linkwell::TaskList Linkwell::getTasksByJSON(const Value& reply) {
    const View result = View(reply)["result"];
    if (!result.isArray()) return std::nullopt;
    const auto elements = result.elements();
    std::vector<Aria2Task> tasks;
    tasks.reserve(elements.size());
    for (const View element : elements) tasks.push_back(taskFromJSON(element));
    return tasks;
}

Aria2GlobalStatus Linkwell::getGlobalStatusByJSON(const Value& reply) {
    const auto [downloadSpeed, uploadSpeed, numActive, numWaiting, numStopped, numStoppedTotal] =
        View(reply)["result"].lookup("downloadSpeed", "uploadSpeed", "numActive", "numWaiting", "numStopped",
                                     "numStoppedTotal");
    Aria2GlobalStatus status;
    status.speed = Aria2Speed(speedFromText(downloadSpeed.stringView()), speedFromText(uploadSpeed.stringView()));
    status.numberOfActiveTask = numActive.intValue();
    status.numberOfWaitingTask = numWaiting.intValue();
    status.numberOfStoppedTask = numStopped.intValue();
    status.numberOfTotalStoppedTask = numStoppedTotal.intValue();
    return status;
}

// Rebuilds the directory from the non-empty parts, so repeated slashes collapse: "/a//b/c.txt"
// becomes "/a/b/". The result starts and ends with "/", and a bare "c.txt" gives "/".
std::optional<std::string> Aria2Task::dirPath() const {
    if (!filePath || filePath->empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    for (auto part : splitPath(*filePath)) {
        if (!part.empty()) parts.push_back(part);
    }
    // A path made only of slashes has no last part to remove, and pop_back on an empty vector is
    // undefined.
    if (parts.empty()) return std::nullopt;
    parts.pop_back();
    std::string dir;
    for (auto part : parts) {
        dir += '/';
        dir += part;
    }
    dir += '/';
    return dir;
}

std::int64_t Aria2Task::remaining() const {
    if (!speed || speed->download == 0) return -1;
    if (!totalLength || !completedLength) return -1;
    // Values a caller stores may be anything: work in 128 bits so that
    // neither the difference nor the quotient can overflow, and report a
    // result beyond the 64-bit range as unknown.
    // (__int128 is a GCC and Clang extension.)
    __extension__ using Wide = __int128;
    const Wide left = static_cast<Wide>(*totalLength) - static_cast<Wide>(*completedLength);
    const Wide seconds = left / static_cast<Wide>(speed->download);
    if (seconds > std::numeric_limits<std::int64_t>::max() || seconds < std::numeric_limits<std::int64_t>::min()) {
        return -1;
    }
    return static_cast<std::int64_t>(seconds);
}

double Aria2Task::progress() const {
    // This test must precede the equality test, or 0 of 0 would count as 100 percent. For other
    // totals the result is a percentage: 50 of 200 gives 25.
    if (totalLength && *totalLength == 0) return -1;
    if (totalLength == completedLength) return 100;
    if (!totalLength || !completedLength) return -1;
    return static_cast<double>(*completedLength) / static_cast<double>(*totalLength) * 100;
}
