// A bridge on a temporary download folder, with loopback HTTP file servers
// (one at full speed, one slowed down so that its downloads stay active).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Enginehall/Enginehall.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"

namespace enginehall_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        fs::create_directories(files());
        fs::create_directories(downloads());
        tmp_.writeSized("files/small.bin", 64 * 1024);
        tmp_.writeSized("files/big.bin", 4 * 1024 * 1024);
    }
    ~EngineTest() override {
        if (engine) {
            engine->stop();
        }
    }

    // A process runs one engine in its life, so every case but the first
    // that a test program runs would find it spent.
    void SetUp() override {
        static bool engineUsed = false;
        if (engineUsed) {
            GTEST_SKIP() << "this process's engine is spent; run each case in a process of its own "
                            "(through ctest, or with --gtest_filter)";
        }
        engineUsed = true;
    }

    fs::path files() const { return tmp_ / "files"; }
    fs::path downloads() const { return tmp_ / "downloads"; }
    const testkit::TempDir& tmp() const { return tmp_; }

    testkit::HttpFileServer& server() {
        if (!server_) server_ = std::make_unique<testkit::HttpFileServer>(files());
        return *server_;
    }
    // 32 KiB/s per connection: big.bin takes two minutes.
    testkit::HttpFileServer& slowServer() {
        if (!slowServer_) {
            slowServer_ = std::make_unique<testkit::HttpFileServer>(files(), testkit::HttpFileServerOptions{32 * 1024, 0});
        }
        return *slowServer_;
    }

    // Starts the bridge on the download folder, one connection per download.
    Enginehall& start(EHOptions extra = {}) {
        EHOptions options{{"dir", downloads().string()}, {"split", "1"}, {"max-connection-per-server", "1"},
                          {"allow-overwrite", "true"}, {"auto-file-renaming", "false"}};
        for (auto& [k, v] : extra) options[k] = v;
        engine = Enginehall::initWithOptions(options);
        return *engine;
    }

    // A download of the slow server's big file, waited on until it is active.
    std::string addActiveSlowDownload(const std::string& out = "") {
        EHOptions options;
        if (!out.empty()) options["out"] = out;
        auto gid = engine->addUri({slowServer().url("big.bin")}, options);
        EXPECT_TRUE(gid);
        EXPECT_TRUE(testkit::waitFor([&] { return statusNow(*gid) == EHDownloadStatusActive; }));
        return gid.value_or("");
    }

    // The status of this moment: a fresh handle, and its entry erased again.
    int statusNow(const std::string& gid) {
        int status = engine->getSatusByGid(gid);
        engine->deleteDownloadHandleByGid(gid);
        return status;
    }

    // Waits until the download has received its first bytes.
    bool waitForProgress(const std::string& gid) {
        return testkit::waitFor([&] {
            bool some = engine->getCompletedLengthByGid(gid) > 0;
            engine->deleteDownloadHandleByGid(gid);
            return some;
        });
    }

    bool waitForStatus(const std::string& gid, int status, std::chrono::milliseconds timeout = 15s) {
        return testkit::waitFor([&] { return statusNow(gid) == status; }, timeout);
    }

    std::shared_ptr<Enginehall> engine;

private:
    testkit::TempDir tmp_{"enginehall-test"};
    std::unique_ptr<testkit::HttpFileServer> server_;
    std::unique_ptr<testkit::HttpFileServer> slowServer_;
};

}  // namespace enginehall_test
