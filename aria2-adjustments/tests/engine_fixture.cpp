/*
 * Gives the tests a thin layer over the libaria2 API. A global gtest environment brackets the
 * whole run with library initialisation and deinitialisation, so sessions have to be made and
 * finalised inside test bodies. runUntil drives a session's event loop from the calling thread,
 * and the option and status helpers fetch a handle per call and delete it before returning.
 */
#include "engine_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace libaria2_test {

namespace {

// The library's initialisation is process-wide: once for the test program.
class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(aria2::libraryInit(), 0); }
    void TearDown() override { aria2::libraryDeinit(); }
};

// gtest takes ownership of the environment. The variable exists for its initialiser, which
// registers the environment before main starts the tests.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace

void SessionDeleter::operator()(aria2::Session* session) const { aria2::sessionFinal(session); }

SessionPtr makeSession(const aria2::KeyVals& options)
{
    aria2::SessionConfig config;
    config.keepRunning = true;
    config.useSignalHandler = false;
    return SessionPtr(aria2::sessionNew(options, config));
}

bool runUntil(aria2::Session* session, const std::function<bool()>& done,
              std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The time is checked only between rounds and after `done`, so a condition met in the last
        // round counts even past the deadline.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (aria2::run(session, aria2::RUN_ONCE) == 0) {
            // Nothing left to run; the loop would only return at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

std::string globalOption(aria2::Session* session, const std::string& name)
{
    return aria2::getGlobalOption(session, name);
}

std::string downloadOption(aria2::Session* session, aria2::A2Gid gid, const std::string& name)
{
    aria2::DownloadHandle* handle = aria2::getDownloadHandle(session, gid);
    if (handle == nullptr) {
        return "<no handle>";
    }
    // Copied out first, because the handle that supplies the value is deleted on the next line.
    std::string value = handle->getOption(name);
    aria2::deleteDownloadHandle(handle);
    return value;
}

int downloadStatus(aria2::Session* session, aria2::A2Gid gid)
{
    aria2::DownloadHandle* handle = aria2::getDownloadHandle(session, gid);
    if (handle == nullptr) {
        return -1;
    }
    int status = handle->getStatus();
    aria2::deleteDownloadHandle(handle);
    return status;
}

aria2::A2Gid addUri(aria2::Session* session, const std::string& uri,
                    const aria2::KeyVals& options, int position)
{
    aria2::A2Gid gid = 0;
    // Any nonzero result becomes gid 0, which aria2::isNull recognises.
    if (aria2::addUri(session, &gid, {uri}, options, position) != 0) {
        return 0;
    }
    return gid;
}

}  // namespace libaria2_test
