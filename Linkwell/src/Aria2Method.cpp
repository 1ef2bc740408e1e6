/*
 * Converts between Aria2Method cases and their texts through one table indexed by the case's
 * number, so both directions agree as long as the table follows the enum.
 */
#include "Linkwell/Aria2Method.hpp"

#include <array>

namespace {

// Must keep the order of Case: tellActive is 2, so its text is names[2]. A forgotten entry still
// compiles and leaves an empty text at the end.
constexpr std::array<std::string_view, Aria2Method::caseCount> names = {
    "getGlobalStat",      "tellStatus",          "tellActive",      "tellWaiting",
    "tellStopped",        "shutdown",            "forceShutdown",   "addUri",
    "addTorrent",         "getUris",             "changeGlobalOption", "remove",
    "removeDownloadResult", "purgeDownloadResult", "pause",         "pauseAll",
    "unpause",            "unpauseAll",          "onDownloadStart", "onDownloadPause",
    "onDownloadStop",     "onDownloadComplete",  "onBtDownloadComplete", "onDownloadError",
};

}  // namespace

std::optional<Aria2Method> Aria2Method::init(std::string_view rawValue) noexcept {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == rawValue) return Aria2Method(static_cast<Case>(i));
    }
    return std::nullopt;
}

std::string_view Aria2Method::rawValue() const noexcept {
    return names[static_cast<std::size_t>(case_)];
}
