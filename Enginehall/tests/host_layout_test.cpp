// Hosts that do not link Enginehall themselves: a program that links a
// library of its own which links Enginehall, and a program that loads such
// a library with dlopen. Each downloads and stops, and host calls do not
// wait out the engine's idle poll.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host_plugin/host_plugin.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

HostPluginRunFn pluginEntry() {
#ifdef ENGINEHALL_TEST_PLUGIN_PATH
    void* plugin = dlopen(ENGINEHALL_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    return reinterpret_cast<HostPluginRunFn>(dlsym(plugin, "hostPluginRun"));
#else
    return hostPluginRun;
#endif
}

TEST(HostLayout, EngineThroughAHostLibraryDownloadsAnswersAndStops) {
    testkit::TempDir tmp("enginehall-host");
    tmp.writeSized("files/file.bin", 256 * 1024);
    fs::create_directories(tmp / "downloads");
    testkit::HttpFileServer server(tmp / "files");

    HostPluginRunFn run = pluginEntry();
    ASSERT_NE(run, nullptr);
    HostPluginRun seen{};
    ASSERT_EQ(run((tmp / "downloads").c_str(), server.url("file.bin").c_str(), nullptr, &seen), 0);
    EXPECT_EQ(seen.downloaded, 1);
    EXPECT_EQ(fs::file_size(tmp / "downloads" / "file.bin"), 256u * 1024);
    // The idle poll lasts a second; a woken engine answers far sooner
    // (loose, for the sanitizer builds).
    EXPECT_LT(seen.slowestMs, 250.0);
}

}  // namespace
