#include "Enginehall/EHConversions.hpp"

#include <utility>

#include "text.hpp"

using enginehall_detail::textFromBytes;

aria2::KeyVals EHToKeyVals(const EHOptions& options) {
    aria2::KeyVals out;
    out.reserve(options.size());
    for (const auto& [name, value] : options) {
        out.emplace_back(name, value);
    }
    return out;
}

// Names are compared after conversion, so "a" and "a" followed by a zero byte and more share one
// entry. The pairs dir=/a, dir=/b leave dir=/b.
EHOptions KeyValsToEH(const aria2::KeyVals& keyVals) {
    EHOptions out;
    for (const auto& [name, value] : keyVals) {
        auto key = textFromBytes(name);
        if (!key) {
            continue;
        }
        if (auto text = textFromBytes(value)) {
            out.insert_or_assign(std::move(*key), std::move(*text));
        } else {
            // Without this, an earlier value would survive although the name's last value is
            // unreadable.
            out.erase(*key);
        }
    }
    return out;
}

std::vector<std::string> EHToUris(const std::vector<std::string>& uris) { return uris; }

std::string GidToEH(aria2::A2Gid gid) { return aria2::gidToHex(gid); }

aria2::A2Gid EHToGid(const std::string& gid) {
    // aria2 reads up to the first zero byte; a text with one inside is no gid.
    if (gid.size() != 16) {
        return 0;
    }
    return aria2::hexToGid(gid);
}

std::vector<std::string> GidsToEH(const std::vector<aria2::A2Gid>& gids) {
    std::vector<std::string> out;
    out.reserve(gids.size());
    for (auto gid : gids) {
        out.push_back(GidToEH(gid));
    }
    return out;
}

// A malformed text keeps its place as 0, so result and input match index by index.
std::vector<aria2::A2Gid> EHToGids(const std::vector<std::string>& gids) {
    std::vector<aria2::A2Gid> out;
    out.reserve(gids.size());
    for (const auto& gid : gids) {
        out.push_back(EHToGid(gid));
    }
    return out;
}

// Both -1 and 7 give 5, as does aria2's own code for removed.
int DownloadStatusToEH(aria2::DownloadStatus status) {
    const int v = static_cast<int>(status);
    return v >= 0 && v <= 4 ? v : EHDownloadStatusRemoved;
}

int UriStatusToEH(aria2::UriStatus status) {
    return static_cast<int>(status) == 0 ? EHUriStatusUsed : EHUriStatusWaiting;
}

int BtFileModeToEH(aria2::BtFileMode mode) {
    const int v = static_cast<int>(mode);
    return v == 1 || v == 2 ? v : EHBtFileModeNone;
}

// Mode 7 takes the default branch, so no unknown number is cast into aria2's enumeration.
aria2::OffsetMode EHToOffsetMode(int mode) {
    switch (mode) {
    case EHOffsetModeCur:
        return aria2::OFFSET_MODE_CUR;
    case EHOffsetModeEnd:
        return aria2::OFFSET_MODE_END;
    default:
        return aria2::OFFSET_MODE_SET;
    }
}

std::vector<EHUriData> UriDatasToEH(std::vector<aria2::UriData> uris) {
    std::vector<EHUriData> out;
    out.reserve(uris.size());
    for (const auto& entry : uris) {
        EHUriData u;
        // A URI that is not valid UTF-8 stays in the list with a null text, so the entry count is
        // kept.
        u.setUri(textFromBytes(entry.uri));
        u.setStatus(UriStatusToEH(entry.status));
        out.push_back(std::move(u));
    }
    return out;
}

// Taken by value so that the URI list can be moved on. A file without URIs gets an empty list, not
// null.
EHFileData FileDataToEH(aria2::FileData file) {
    EHFileData out;
    out.setIndex(file.index);
    out.setPath(textFromBytes(file.path));
    out.setLength(file.length);
    out.setCompletedLength(file.completedLength);
    out.setSelected(file.selected);
    out.setUris(UriDatasToEH(std::move(file.uris)));
    return out;
}
