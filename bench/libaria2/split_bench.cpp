// Time to download one file from a loopback HTTP server that caps the rate
// of each connection, with many small splits (256 connections, 256K) and
// with the stock limits (16 connections, 1M). Run by hand:
//   build/bench/libaria2/libaria2_split_bench
// Arguments of each case: file size in MiB, cap per connection in KiB/s.
#include <aria2/aria2.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "testkit/http_file_server.hpp"
#include "testkit/temp_dir.hpp"

namespace {

void downloadWithSplits(benchmark::State& state, int connections, const std::string& minSplitSize)
{
    // The shifts turn the arguments into bytes: 128 MiB becomes 134217728 and 512 KiB/s becomes
    // 524288.
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    const long rate = state.range(1) << 10;
    testkit::TempDir files("libaria2-bench");
    files.writeSized("www/file.bin", size);
    testkit::HttpFileServer server(files / "www", {.rateLimit = rate});

    for (auto _ : state) {
        // A new folder for each iteration, so that aria2 finds no finished or partial file from
        // the one before.
        testkit::TempDir downloads("libaria2-bench-dl");
        aria2::SessionConfig config;
        // With keepRunning off, run returns once the download has ended instead of waiting for
        // more work. Signal handling stays with the benchmark process.
        config.keepRunning = false;
        config.useSignalHandler = false;
        const std::string n = std::to_string(connections);
        aria2::Session* session = aria2::sessionNew({{"dir", downloads.path().string()},
                                                     {"split", n},
                                                     {"max-connection-per-server", n},
                                                     {"min-split-size", minSplitSize},
                                                     {"file-allocation", "none"}},
                                                    config);
        // A null session means that an option was refused, for instance a connection count above
        // what the linked library accepts.
        if (session == nullptr) {
            state.SkipWithError("the library refused the options");
            break;
        }
        aria2::A2Gid gid = 0;
        aria2::addUri(session, &gid, {server.url("file.bin")}, {});
        aria2::run(session, aria2::RUN_DEFAULT);
        // Read before sessionFinal, which ends the session that holds the results. The count is
        // tested first below, so file_size is not asked about a file that was never completed.
        const auto done = aria2::getCompletedDownload(session);
        aria2::sessionFinal(session);
        if (done.size() != 1 || std::filesystem::file_size(downloads / "file.bin") != size) {
            state.SkipWithError("the download did not complete");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void configure(benchmark::internal::Benchmark* b)
{
    // At 512 KiB/s each, 16 connections need at least 16 s for 128 MiB and 256 need at least 1 s,
    // so one iteration is enough. Real time is what counts, since the process mostly waits for the
    // network.
    b->Args({128, 512})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(downloadWithSplits, connections_256_min_split_256K, 256, "256K")->Apply(configure);
BENCHMARK_CAPTURE(downloadWithSplits, stock_connections_16_min_split_1M, 16, "1M")->Apply(configure);

}  // namespace

int main(int argc, char** argv)
{
    // The library must be initialised before the first session and released after the last, which
    // is why the program has its own main.
    aria2::libraryInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    aria2::libraryDeinit();
    return 0;
}
