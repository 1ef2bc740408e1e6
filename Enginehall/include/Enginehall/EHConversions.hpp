// Conversions between the host's values and aria2's.
//
// Gid texts are 16 hexadecimal digits: handed out in lowercase and
// zero-padded, accepted in either case. Any other text, and 16 zeros, stand
// for the null gid 0, which names no download.
//
// Byte strings from aria2 become texts by reading them as UTF-8 up to their
// first zero byte; bytes that are not valid UTF-8 give no text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <aria2/aria2.h>

#include "Enginehall/EHValues.hpp"

// Option texts by name, as the host passes them.
using EHOptions = std::map<std::string, std::string>;

ENGINEHALL_EXPORT aria2::KeyVals EHToKeyVals(const EHOptions& options);
// A later pair for a name replaces an earlier one; pairs whose name or value
// is not valid UTF-8 leave that name without entry.
ENGINEHALL_EXPORT EHOptions KeyValsToEH(const aria2::KeyVals& keyVals);
ENGINEHALL_EXPORT std::vector<std::string> EHToUris(const std::vector<std::string>& uris);

ENGINEHALL_EXPORT std::string GidToEH(aria2::A2Gid gid);
ENGINEHALL_EXPORT aria2::A2Gid EHToGid(const std::string& gid);
ENGINEHALL_EXPORT std::vector<std::string> GidsToEH(const std::vector<aria2::A2Gid>& gids);
ENGINEHALL_EXPORT std::vector<aria2::A2Gid> EHToGids(const std::vector<std::string>& gids);

// 0 to 4 stay; anything else is 5 (removed).
ENGINEHALL_EXPORT int DownloadStatusToEH(aria2::DownloadStatus status);
// 0 stays; anything else is 1 (waiting).
ENGINEHALL_EXPORT int UriStatusToEH(aria2::UriStatus status);
// 1 and 2 stay; anything else is 0 (not BitTorrent).
ENGINEHALL_EXPORT int BtFileModeToEH(aria2::BtFileMode mode);
// 1 and 2 stay; anything else is 0 (from the start).
ENGINEHALL_EXPORT aria2::OffsetMode EHToOffsetMode(int mode);

ENGINEHALL_EXPORT EHFileData FileDataToEH(aria2::FileData file);
ENGINEHALL_EXPORT std::vector<EHUriData> UriDatasToEH(std::vector<aria2::UriData> uris);
