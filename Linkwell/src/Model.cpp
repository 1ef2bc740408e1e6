// The task, speed and global-status values, their conversions from aria2's
// reply documents and their computed values.
#include <limits>

#include "Linkwell/Linkwell.hpp"
#include "PathParts.hpp"
#include "platform/json.hpp"
#include "platform/text.hpp"

using linkwell_detail::lastPathPart;
using platform::json::Value;

namespace {

// A speed text: an optional sign and one or more digits, nothing else, within
// int64. Anything else gives 0.
std::int64_t speedFromText(const std::string& text) { return platform::text::decimalInteger(text).value_or(0); }

// Splits at every "/", keeping empty parts: "" gives one empty part.
std::vector<std::string_view> splitPath(std::string_view path) {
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

Aria2Task Linkwell::taskFromJSON(const Value& e) {
    Aria2Task task;
    task.gid = e["gid"].stringValue();
    task.status = e["status"].stringValue();
    const auto torrentName = e["bittorrent"]["info"]["name"].optionalString();
    const std::string firstPath = e["files"][0]["path"].stringValue();
    if (torrentName) {
        task.isBtTask = true;
        task.title = *torrentName;
        const auto parts = splitPath(firstPath);
        if (parts.size() >= 2) {
            task.torrentDirectoryPath = e["dir"].stringValue() + "/" + std::string(parts[parts.size() - 2]);
        }
    } else {
        task.isBtTask = false;
        task.title = lastPathPart(firstPath);
        task.fileName = task.title;
        task.filePath = firstPath;
    }
    task.completedLength = e["completedLength"].intValue();
    task.totalLength = e["totalLength"].intValue();
    task.speed = Aria2Speed(speedFromText(e["downloadSpeed"].stringValue()),
                            speedFromText(e["uploadSpeed"].stringValue()));
    task.fileSize = e["totalLength"].intValue();
    if (const auto files = e["files"].optionalArray()) {
        std::vector<std::vector<std::string>> uris;
        uris.reserve(files->size());
        for (const auto& file : *files) {
            std::vector<std::string> list;
            if (const auto entries = file["uris"].optionalArray()) {
                list.reserve(entries->size());
                for (const auto& entry : *entries) list.push_back(entry["uri"].stringValue());
            }
            uris.push_back(std::move(list));
        }
        task.uris = std::move(uris);
    }
    return task;
}

Linkwell::TaskList Linkwell::getTasksByJSON(const Value& reply) {
    const auto result = reply["result"].optionalArray();
    if (!result) return std::nullopt;
    std::vector<Aria2Task> tasks;
    tasks.reserve(result->size());
    for (const auto& element : *result) tasks.push_back(taskFromJSON(element));
    return tasks;
}

Aria2GlobalStatus Linkwell::getGlobalStatusByJSON(const Value& reply) {
    const Value r = reply["result"];
    Aria2GlobalStatus status;
    status.speed = Aria2Speed(speedFromText(r["downloadSpeed"].stringValue()),
                              speedFromText(r["uploadSpeed"].stringValue()));
    status.numberOfActiveTask = r["numActive"].intValue();
    status.numberOfWaitingTask = r["numWaiting"].intValue();
    status.numberOfStoppedTask = r["numStopped"].intValue();
    status.numberOfTotalStoppedTask = r["numStoppedTotal"].intValue();
    return status;
}

std::optional<std::string> Aria2Task::dirPath() const {
    if (!filePath || filePath->empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    for (auto part : splitPath(*filePath)) {
        if (!part.empty()) parts.push_back(part);
    }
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
    if (totalLength && *totalLength == 0) return -1;
    if (totalLength == completedLength) return 100;
    if (!totalLength || !completedLength) return -1;
    return static_cast<double>(*completedLength) / static_cast<double>(*totalLength) * 100;
}
