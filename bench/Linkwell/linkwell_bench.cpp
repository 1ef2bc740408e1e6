// Reply dispatch against parsing alone, and round trips to a real aria2c.
//
//   build/bench/Linkwell/linkwell_bench
//
// DispatchTellActive/ParseOnly is the cost of turning one tellActive reply
// of 1000 tasks into the task list, against nlohmann parsing the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "testkit/scripted_ws_server.hpp"
#include "platform/main_loop.hpp"
#include "test_access.hpp"
#include "testkit/aria2c.hpp"

namespace {

// A tellActive reply as aria2 writes it: every field, multi-file downloads
// with several URIs per file, and some torrents.
std::string tellActiveReply(int tasks) {
    using nlohmann::json;
    json result = json::array();
    for (int i = 0; i < tasks; ++i) {
        const std::string gid = [&] {
            char b[17];
            std::snprintf(b, sizeof b, "%016x", 0x2089b05e + i * 7919);
            return std::string(b);
        }();
        const bool torrent = i % 4 == 3;
        json files = json::array();
        for (int f = 0; f < 3; ++f) {
            json uris = json::array();
            if (!torrent) {
                for (int u = 0; u < 3; ++u) {
                    uris.push_back({{"status", u == 0 ? "used" : "waiting"},
                                    {"uri", "http://mirror" + std::to_string(u) + ".example.org/pub/releases/v" +
                                                std::to_string(i) + "/part-" + std::to_string(f) + ".tar.xz"}});
                }
            }
            files.push_back({{"completedLength", std::to_string(1048576 * f + i)},
                             {"index", std::to_string(f + 1)},
                             {"length", std::to_string(104857600 + i)},
                             {"path", "/home/user/Downloads/release-" + std::to_string(i) + "/part-" +
                                          std::to_string(f) + ".tar.xz"},
                             {"selected", "true"},
                             {"uris", uris}});
        }
        json t = {{"bitfield", std::string(64, 'f') + "80"},
                  {"completedLength", std::to_string(3145728 + i)},
                  {"connections", "5"},
                  {"dir", "/home/user/Downloads"},
                  {"downloadSpeed", std::to_string(524288 + i)},
                  {"files", files},
                  {"gid", gid},
                  {"numPieces", "300"},
                  {"pieceLength", "1048576"},
                  {"status", "active"},
                  {"totalLength", std::to_string(314572800 + i)},
                  {"uploadLength", "0"},
                  {"uploadSpeed", "0"}};
        if (torrent) {
            t["bittorrent"] = {{"announceList", {{"udp://tracker.example.org:1337/announce"}}},
                               {"creationDate", 1700000000},
                               {"info", {{"name", "release-" + std::to_string(i)}}},
                               {"mode", "multi"}};
            t["infoHash"] = std::string(40, 'a');
            t["numSeeders"] = "3";
            t["seeder"] = "false";
        }
        result.push_back(t);
    }
    return json{{"id", "tellActive"}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
}

const std::string& reply1000() {
    static const std::string text = tellActiveReply(1000);
    return text;
}

void ParseOnly(benchmark::State& state) {
    const std::string& text = reply1000();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);

void DispatchTellActive(benchmark::State& state) {
    const std::string& text = reply1000();
    auto client = Linkwell::init("ws://127.0.0.1:1/jsonrpc", "secret");
    std::size_t got = 0;
    client->onActives = [&](Linkwell::TaskList tasks) { got = tasks ? tasks->size() : 0; };
    for (auto _ : state) {
        LinkwellTestAccess::text(*client, text);
        benchmark::DoNotOptimize(got);
    }
    if (got != 1000) state.SkipWithError("the reply did not give 1000 tasks");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DispatchTellActive)->Unit(benchmark::kMillisecond);

void GetGlobalStatRoundTrip(benchmark::State& state) {
    testkit::Aria2c aria2;
    auto client = Linkwell::init(aria2.wsUrl(), aria2.secret());
    client->connect();
    if (!testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; })) {
        state.SkipWithError("could not connect to aria2c");
        return;
    }
    bool answered = false;
    client->onGlobalStatus = [&](Aria2GlobalStatus) { answered = true; };
    auto& loop = platform::mainLoop();
    for (auto _ : state) {
        answered = false;
        client->getGlobalStatus();
        while (!answered) loop.run_one();  // one request in flight
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                              benchmark::Counter::kIsRate);
    client->disconnect();
    testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::disconnected; });
}
BENCHMARK(GetGlobalStatRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
