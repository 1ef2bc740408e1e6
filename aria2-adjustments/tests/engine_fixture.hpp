// Shared pieces of the libaria2 tests: library initialisation for the test
// process, sessions that are finalised on scope exit, and pumping the
// engine's event loop until something holds.
#pragma once

#include <aria2/aria2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace libaria2_test {

struct SessionDeleter {
    void operator()(aria2::Session* session) const;
};
using SessionPtr = std::unique_ptr<aria2::Session, SessionDeleter>;

// A session with the library's signal handling off and keep-running on (as
// the in-process bridge makes it: downloads added after the queue ran dry
// still start; aria2::run returns after aria2::shutdown). Null when refused.
SessionPtr makeSession(const aria2::KeyVals& options = {});

// Runs the event loop one round at a time until `done` holds.
bool runUntil(aria2::Session* session, const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

// aria2::getGlobalOption, or the per-download option through its handle.
std::string globalOption(aria2::Session* session, const std::string& name);
std::string downloadOption(aria2::Session* session, aria2::A2Gid gid, const std::string& name);
// aria2::DownloadHandle::getStatus; -1 when the gid has no handle.
int downloadStatus(aria2::Session* session, aria2::A2Gid gid);

// Adds one HTTP download; the null gid when refused.
aria2::A2Gid addUri(aria2::Session* session, const std::string& uri,
                    const aria2::KeyVals& options = {}, int position = -1);

}  // namespace libaria2_test
