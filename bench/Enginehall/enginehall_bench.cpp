// Latency of Enginehall::getGlobalStatus from a host thread: while the loop
// idles, with the default event poll and with "select"; while 20 downloads
// run; and while a hash check of a 1 GiB file keeps the engine busy without
// waiting. Next to it aria2::getGlobalStat called directly with no loop
// running, and aria2's own passes during that check with no bridge. And
// the time stop() takes with no download, with 20 active downloads, and
// during the hash check.
//
// A process can run one aria2 engine in its life, so every scenario runs in
// a child process of its own and sends its samples back through a pipe.
// Each benchmark iteration is one sample (manual time); the counters give
// the percentiles in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Enginehall/Enginehall.hpp"
#include "checked_zeros.hpp"
#include "platform/io.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Samples = std::vector<double>;  // seconds
constexpr int kCalls = 2000;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs `scenario` in a child process and returns what it measured.
Samples inChild(const std::function<Samples()>& scenario) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Samples s = scenario();
        platform::io::writeAll(fds[1], {reinterpret_cast<const char*>(s.data()), s.size() * sizeof(double)});
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string bytes;
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Samples s(bytes.size() / sizeof(double));
    std::copy_n(bytes.data(), s.size() * sizeof(double), reinterpret_cast<char*>(s.data()));
    return s;
}

// Host calls spaced 1 to 3 ms apart, so that most find the loop back in
// its poll wait rather than just between passes.
Samples timeGlobalStatus(Enginehall& engine) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gap(1000, 3000);
    Samples s;
    s.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap(rng)));
        auto t0 = Clock::now();
        auto status = engine.getGlobalStatus();
        s.push_back(since(t0));
        benchmark::DoNotOptimize(status);
    }
    return s;
}

Samples directNoLoop() {
    aria2::libraryInit();
    aria2::SessionConfig config;
    aria2::Session* session = aria2::sessionNew({}, config);
    Samples s;
    for (int i = 0; i < kCalls; ++i) {
        auto t0 = Clock::now();
        auto stat = aria2::getGlobalStat(session);
        s.push_back(since(t0));
        benchmark::DoNotOptimize(stat);
    }
    aria2::sessionFinal(session);
    aria2::libraryDeinit();
    return s;
}

std::shared_ptr<Enginehall> startEngine(const testkit::TempDir& dir, EHOptions extra = {}) {
    EHOptions options{{"dir", (dir / "downloads").string()}, {"no-conf", "true"}};
    for (auto& [k, v] : extra) options[k] = v;
    return Enginehall::initWithOptions(options);
}

Samples bridgeIdle(const char* eventPoll) {
    testkit::TempDir dir("enginehall-bench");
    auto engine = startEngine(dir, eventPoll ? EHOptions{{"event-poll", eventPoll}} : EHOptions{});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Samples s = timeGlobalStatus(*engine);
    engine->stop();
    return s;
}

// 20 downloads from a server capped at 256 KiB/s per connection, 32 s
// each, longer than the run; waited on until all are active.
struct TwentyDownloads {
    testkit::TempDir dir{"enginehall-bench"};
    std::unique_ptr<testkit::HttpFileServer> server;
    std::shared_ptr<Enginehall> engine;

    TwentyDownloads() {
        dir.writeSized("files/big.bin", 8 * 1024 * 1024);
        server = std::make_unique<testkit::HttpFileServer>(dir / "files", testkit::HttpFileServerOptions{256 * 1024, 0});
        engine = startEngine(dir, {{"max-concurrent-downloads", "20"}, {"split", "1"}, {"max-connection-per-server", "1"}});
        for (int i = 0; i < 20; ++i) {
            engine->addUri({server->url("big.bin")}, {{"out", "d" + std::to_string(i) + ".bin"}});
        }
        if (!testkit::waitFor([&] {
                auto st = engine->getGlobalStatus();
                return st && st->numberOfActive() == 20 && st->downloadSpeed() > 0;
            })) {
            std::fprintf(stderr, "the 20 downloads did not all start\n");
        }
    }
    int active() {
        auto st = engine->getGlobalStatus();
        return st ? st->numberOfActive() : -1;
    }
};

Samples bridgeTwentyDownloads() {
    TwentyDownloads d;
    Samples s = timeGlobalStatus(*d.engine);
    if (d.active() != 20) std::fprintf(stderr, "not all 20 downloads stayed active\n");
    d.engine->shutdownByforce(true);
    d.engine->stop();
    return s;
}

// A check-integrity hash check of a sparse 1 GiB file of zeros, 4 KiB a
// pass; its SHA-1 matches, so the download is complete when the check ends.
constexpr std::int64_t kCheckedSize = 1ll << 30;

// Worked out once, in the parent process, before the scenarios fork.
const std::string& checkedDigest() {
    static const std::string digest = libaria2_test::sha1OfZeros(kCheckedSize);
    return digest;
}

// With `cached`, the file's pages are in memory before the check starts,
// as for a file just downloaded; otherwise the check is the first to read
// the file's holes, and some of its 4 KiB reads wait on the file system
// for several milliseconds.
void startHashCheck(Enginehall& engine, const testkit::TempDir& dir, bool cached = false) {
    const auto file = dir / "downloads" / "zeros.bin";
    auto meta = libaria2_test::writeCheckedZeros(file, kCheckedSize, checkedDigest());
    if (cached) libaria2_test::readThrough(file);
    engine.addMetalink(meta.string(), {{"check-integrity", "true"}});
}

// Calls spaced as in timeGlobalStatus, for as long as the check runs.
Samples bridgeHashCheck(bool cached) {
    testkit::TempDir dir("enginehall-bench");
    auto engine = startEngine(dir);
    startHashCheck(*engine, dir, cached);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> gap(1000, 3000);
    Samples s;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap(rng)));
        auto t0 = Clock::now();
        auto status = engine->getGlobalStatus();
        const double took = since(t0);
        if (!status || status->numberOfActive() == 0) break;  // the check is over
        s.push_back(took);
    }
    engine->stop();
    return s;
}

// For comparison: aria2's own passes during the same check, with no bridge
// and no host call. A host call that arrives during a pass waits for it to
// end, so the share of time in long passes bounds what the bridge can do.
Samples directHashCheckPasses() {
    testkit::TempDir dir("enginehall-bench");
    aria2::libraryInit();
    aria2::SessionConfig config;
    config.keepRunning = true;
    config.useSignalHandler = false;
    aria2::Session* session = aria2::sessionNew({{"dir", (dir / "downloads").string()}, {"no-conf", "true"}}, config);
    auto meta = libaria2_test::writeCheckedZeros(dir / "downloads" / "zeros.bin", kCheckedSize, checkedDigest());
    std::vector<aria2::A2Gid> gids;
    aria2::addMetalink(session, &gids, meta.string(), {{"check-integrity", "true"}});
    Samples s;
    const auto started = Clock::now();
    // The download starts at the first pass, and ends with the check.
    for (bool began = false; since(started) < 60;) {
        const bool active = aria2::getGlobalStat(session).numActive > 0;
        if (!active && began) break;
        began = began || active;
        aria2::wake(session);  // one pass per run
        auto t0 = Clock::now();
        aria2::run(session, aria2::RUN_ONCE);
        s.push_back(since(t0));
    }
    aria2::shutdown(session, true);
    while (aria2::run(session, aria2::RUN_ONCE) == 1) {
    }
    aria2::sessionFinal(session);
    aria2::libraryDeinit();
    return s;
}

Samples timedStop(Enginehall& engine) {
    auto t0 = Clock::now();
    engine.stop();
    return {since(t0)};
}

Samples stopIdle() {
    testkit::TempDir dir("enginehall-bench");
    auto engine = startEngine(dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return timedStop(*engine);
}

Samples stopTwentyDownloads() {
    TwentyDownloads d;
    return timedStop(*d.engine);
}

Samples stopDuringHashCheck() {
    testkit::TempDir dir("enginehall-bench");
    auto engine = startEngine(dir);
    startHashCheck(*engine, dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto status = engine->getGlobalStatus();
    if (!status || status->numberOfActive() != 1) std::fprintf(stderr, "the hash check was not running\n");
    return timedStop(*engine);
}

const Samples& samples(const std::string& name, const std::function<Samples()>& scenario, int runs = 1) {
    static std::map<std::string, Samples> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        Samples all;
        for (int i = 0; i < runs; ++i) {
            Samples s = inChild(scenario);
            all.insert(all.end(), s.begin(), s.end());
        }
        it = cache.emplace(name, std::move(all)).first;
    }
    return it->second;
}

void report(benchmark::State& state, const Samples& s) {
    if (s.empty()) {
        state.SkipWithError("the scenario measured nothing");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(s[i++ % s.size()]);
    }
    Samples sorted = s;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))] * 1e3; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = sorted.back() * 1e3;
}

void BM_GlobalStat_DirectNoLoop(benchmark::State& state) { report(state, samples("direct", directNoLoop)); }
void BM_GlobalStatus_LoopIdle(benchmark::State& state) {
    report(state, samples("idle", [] { return bridgeIdle(nullptr); }));
}
void BM_GlobalStatus_LoopIdleSelect(benchmark::State& state) {
    report(state, samples("idle-select", [] { return bridgeIdle("select"); }));
}
void BM_GlobalStatus_20Downloads(benchmark::State& state) { report(state, samples("busy", bridgeTwentyDownloads)); }
void BM_GlobalStatus_HashCheck1GiB(benchmark::State& state) {
    checkedDigest();
    report(state, samples("check", [] { return bridgeHashCheck(false); }, 2));
}
void BM_GlobalStatus_HashCheck1GiBCached(benchmark::State& state) {
    checkedDigest();
    report(state, samples("check-cached", [] { return bridgeHashCheck(true); }, 2));
}
void BM_Pass_HashCheck1GiB_DirectNoBridge(benchmark::State& state) {
    checkedDigest();
    const Samples& s = samples("check-passes", directHashCheckPasses);
    report(state, s);
    double total = 0;
    double inLong = 0;
    for (double d : s) {
        total += d;
        if (d > 1e-3) inLong += d;
    }
    state.counters["passes"] = static_cast<double>(s.size());
    state.counters["time_in_passes_over_1ms_pct"] = total > 0 ? 100 * inLong / total : 0;
}
void BM_Stop_NoDownload(benchmark::State& state) { report(state, samples("stop", stopIdle, 10)); }
void BM_Stop_20Downloads(benchmark::State& state) { report(state, samples("stop-busy", stopTwentyDownloads, 3)); }
void BM_Stop_HashCheck1GiB(benchmark::State& state) {
    checkedDigest();
    report(state, samples("stop-check", stopDuringHashCheck, 5));
}

BENCHMARK(BM_GlobalStat_DirectNoLoop)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalStatus_LoopIdle)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalStatus_LoopIdleSelect)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalStatus_20Downloads)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalStatus_HashCheck1GiB)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalStatus_HashCheck1GiBCached)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass_HashCheck1GiB_DirectNoBridge)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stop_NoDownload)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stop_20Downloads)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stop_HashCheck1GiB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
