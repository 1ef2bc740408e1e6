/*
 * Copies aria2's records field by field into the bridge's value classes. Texts go through
 * textFromBytes, so one that is not UTF-8 ends up absent, while an empty one stays an empty text.
 */
#include "records.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Enginehall/EHConversions.hpp"
#include "text.hpp"

using enginehall_detail::textFromBytes;

namespace enginehall_detail {

namespace {

// Seconds since 1970 as a date. A torrent may carry any 64-bit number;
// beyond what the clock holds the date stays at the clock's far end.
EHBtMetaInfoData::Date dateFromUnixSeconds(std::int64_t seconds) {
    using Date = EHBtMetaInfoData::Date;
    using std::chrono::duration_cast;
    // Whole seconds, cut toward zero, so both bounds convert back to the clock's ticks without
    // overflow. The comparison has to come before that conversion, whose multiplication could
    // overflow. With 64-bit nanosecond ticks latest is 9223372036, so 99999999999 gives
    // Date::max().
    constexpr auto latest = duration_cast<std::chrono::seconds>(Date::duration::max()).count();
    constexpr auto earliest = duration_cast<std::chrono::seconds>(Date::duration::min()).count();
    if (seconds > latest) {
        return Date::max();
    }
    if (seconds < earliest) {
        return Date::min();
    }
    return Date(std::chrono::seconds(seconds));
}

}  // namespace

EHGlobalStatus globalStatusToEH(const aria2::GlobalStat& stat) {
    EHGlobalStatus out;
    out.setDownloadSpeed(stat.downloadSpeed);
    out.setUploadSpeed(stat.uploadSpeed);
    out.setNumberOfActive(stat.numActive);
    out.setNumberOfStopped(stat.numStopped);
    out.setNumberOfWaiting(stat.numWaiting);
    return out;
}

EHBtMetaInfoData btMetaInfoToEH(const aria2::BtMetaInfoData& info) {
    EHBtMetaInfoData out;
    std::vector<std::vector<std::string>> tiers;
    tiers.reserve(info.announceList.size());
    for (const auto& tier : info.announceList) {
        std::vector<std::string> uris;
        for (const auto& uri : tier) {
            if (auto text = textFromBytes(uri)) {
                uris.push_back(std::move(*text));
            }
        }
        // A tier is added even when none of its URIs could be read, so the number and order of
        // tiers match aria2's list.
        tiers.push_back(std::move(uris));
    }
    out.setAnnounceList(std::move(tiers));
    out.setComment(textFromBytes(info.comment));
    out.setCreationDate(dateFromUnixSeconds(info.creationDate));
    out.setMode(BtFileModeToEH(info.mode));
    out.setName(textFromBytes(info.name));
    return out;
}

}  // namespace enginehall_detail
