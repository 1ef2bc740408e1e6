// Reply handling against simdjson's parse alone, and round trips to a real
// aria2c against a bare Beast client.
//
//   build/bench/Linkwell/linkwell_bench
//
// The replies are aria2's own bytes ("\/" escapes and all), captured at
// start from a real aria2c with 100 active downloads of a slow loopback
// server: getGlobalStat, and tellActive with one URI and with three URIs per
// download; the 1000-task replies repeat the 100 captured tasks ten times.
//
// Reply/<kind>: each iteration times, one after the other on the same
// bytes, simdjson's DOM parse alone (a parser and document reused), the
// reader's parse alone (platform::json::parsePadded, a document of its own),
// and the client's whole handling of the text message (parse, status,
// dispatch, conversion to the task list), in thread CPU time. The counters
// give each per reply and the handling as a multiple of simdjson's parse;
// Reply/globalStat also gives the client's CPU for sending the request.
//
// RoundTrip/<method>: one request in flight, alternating a Linkwell round
// trip and one of a bare Beast WebSocket client (asynchronous, on the same
// loop, as Linkwell's socket) sending the same bytes to the same aria2c,
// each side first every other time; rates and thread CPU per round trip for
// each, and Linkwell's rate as a share of the bare client's.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "testkit/scripted_ws_server.hpp"
#include "platform/json.hpp"
#include "platform/main_loop.hpp"
#include "platform/websocket.hpp"
#include "test_access.hpp"
#include "testkit/aria2c.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The bytes Linkwell sends for a method without parameters.
std::string envelope(const std::string& method, const std::string& secret) {
    const platform::json::Node e{{"jsonrpc", "2.0"}, {"id", method}, {"method", "aria2." + method},
                                 {"params", platform::json::Node::array({"token:" + secret})}};
    return *platform::json::writePretty(e);
}

// A WebSocket client with nothing of its own: the request's bytes out, the
// reply's bytes in, on the main loop as Linkwell's socket does it.
class BareClient {
public:
    explicit BareClient(int port) : ws_(platform::mainLoop()) {
        tcp::resolver resolver(platform::mainLoop());
        beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        ws_.read_message_max(platform::websocket::WebSocket::maxMessageSize);
        ws_.auto_fragment(false);
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/jsonrpc");
        ws_.binary(true);
    }

    // One round trip; the reply's text stays in the buffer until the next.
    // Notifications that come first are passed over (a reply starts with its id).
    std::string_view roundTrip(const std::string& request) {
        bool written = false;
        beast::error_code failure;
        ws_.async_write(asio::buffer(request), [&](beast::error_code ec, std::size_t) {
            if (ec) failure = ec;
            written = true;
        });
        std::string_view text;
        do {
            buffer_.clear();
            bool read = false;
            ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
                if (ec) failure = ec;
                read = true;
            });
            auto& loop = platform::mainLoop();
            if (loop.stopped()) loop.restart();  // it stops whenever it runs out of work
            while (!read || !written) loop.run_one();
            if (failure) throw std::runtime_error("bare client: " + failure.message());
            text = {static_cast<const char*>(buffer_.cdata().data()), buffer_.size()};
        } while (!text.starts_with("{\"id\""));
        return text;
    }

private:
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
};

// An aria2c with `downloads` active downloads of a slow loopback server,
// each from `uris` URIs (the same file under different queries).
struct Engine {
    Engine(const testkit::HttpFileServer& server, int downloads, int uris)
        : aria2(testkit::Aria2cOptions{
              .extraArgs = {"--max-concurrent-downloads=" + std::to_string(downloads), "--split=1",
                            "--file-allocation=none", "--max-connection-per-server=1"}}) {
        BareClient c(aria2.port());
        for (int i = 0; i < downloads; ++i) {
            platform::json::Node list = platform::json::Node::array();
            for (int u = 0; u < uris; ++u) {
                list.push_back(server.url("release-" + std::to_string(i) + ".iso") +
                               (uris > 1 ? "?mirror=" + std::to_string(u + 1) : ""));
            }
            const platform::json::Node request{{"jsonrpc", "2.0"}, {"id", "addUri"}, {"method", "aria2.addUri"},
                                               {"params", {"token:" + aria2.secret(), list}}};
            c.roundTrip(*platform::json::writePretty(request));
        }
        const std::string stat = envelope("getGlobalStat", aria2.secret());
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            const auto reply = platform::json::parse(c.roundTrip(stat));
            if (reply.value()["result"]["numActive"].intValue() == downloads) break;
            if (Clock::now() > deadline) throw std::runtime_error("aria2c did not start every download");
        }
        // Let every download connect and report a speed.
        const auto settle = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < settle) platform::mainLoop().run_for(std::chrono::milliseconds(50));
        tellActive = std::string(c.roundTrip(envelope("tellActive", aria2.secret())));
        globalStat = std::string(c.roundTrip(stat));
    }

    testkit::Aria2c aria2;
    std::string tellActive;  // the captured replies
    std::string globalStat;
};

// The same reply with its tasks repeated: aria2's bytes, more of them.
std::string repeatTasks(const std::string& reply, int times) {
    const std::string key = "\"result\":[";
    const auto start = reply.find(key);
    if (start == std::string::npos || reply.size() < 2 || reply.compare(reply.size() - 2, 2, "]}") != 0) {
        throw std::runtime_error("not a tellActive reply as aria2 writes it");
    }
    const std::string head = reply.substr(0, start + key.size());
    const std::string tasks = reply.substr(start + key.size(), reply.size() - 2 - start - key.size());
    std::string out = head;
    for (int i = 0; i < times; ++i) out += (i ? "," : "") + tasks;
    return out + "]}";
}

struct Setup {
    Setup() : files("tovel-bench-files") {
        for (int i = 0; i < 100; ++i) {
            const auto path = files / ("release-" + std::to_string(i) + ".iso");
            std::FILE* f = std::fopen(path.c_str(), "w");
            if (f) std::fclose(f);
            std::filesystem::resize_file(path, std::uintmax_t{1} << 30);  // sparse
        }
        server = std::make_unique<testkit::HttpFileServer>(files.path(), testkit::HttpFileServerOptions{.rateLimit = 4096});
        single = std::make_unique<Engine>(*server, 100, 1);
        {
            Engine triple(*server, 100, 3);
            replies.push_back({"globalStat", single->globalStat});
            replies.push_back({"100tasks", single->tellActive});
            replies.push_back({"1000tasks_1uri", repeatTasks(single->tellActive, 10)});
            replies.push_back({"1000tasks_3uris", repeatTasks(triple.tellActive, 10)});
        }
        for (const auto& [name, text] : replies) {
            std::printf("reply %-16s %8zu bytes\n", name.c_str(), text.size());
        }
    }

    testkit::TempDir files;
    std::unique_ptr<testkit::HttpFileServer> server;
    std::unique_ptr<Engine> single;  // kept for the round trips: 100 active downloads
    std::vector<std::pair<std::string, std::string>> replies;
};

Setup& setup() {
    static Setup s;
    return s;
}

void Reply(benchmark::State& state, std::size_t which) {
    const std::string& reply = setup().replies.at(which).second;
    // Padded as the socket hands a text over.
    std::string text = reply;
    text.reserve(text.size() + platform::json::padding);
    const simdjson::padded_string padded(reply);

    simdjson::dom::parser parser;
    auto client = Linkwell::init("ws://127.0.0.1:1/jsonrpc", "secret");
    std::size_t tasks = 0;
    client->onActives = [&](Linkwell::TaskList list) { tasks = list ? list->size() : 0; };
    client->onGlobalStatus = [&](Aria2GlobalStatus status) { tasks = status.numberOfActiveTask.value_or(0); };
    client->onStatusChanged = [] {};

    double simdjsonCpu = 0, readerCpu = 0, handlingCpu = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
        const double t1 = threadCpuSeconds();
        {
            auto own = platform::json::parsePadded(text);
            benchmark::DoNotOptimize(own);
        }
        const double t2 = threadCpuSeconds();
        LinkwellTestAccess::paddedText(*client, text);
        benchmark::DoNotOptimize(tasks);
        const double t3 = threadCpuSeconds();
        simdjsonCpu += t1 - t0;
        readerCpu += t2 - t1;
        handlingCpu += t3 - t2;
    }
    if (tasks == 0) state.SkipWithError("the reply gave no tasks");
    if (which == 0) {
        // What the client does for the request, from the operation to the socket.
        double requestCpu = 0;
        for (int i = 0; i < 1000; ++i) {
            const double t0 = threadCpuSeconds();
            client->getGlobalStatus();
            requestCpu += threadCpuSeconds() - t0;
        }
        state.counters["request_us"] = requestCpu / 1000 * 1e6;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(reply.size());
    state.counters["tasks"] = static_cast<double>(tasks);
    state.counters["simdjson_parse_us"] = simdjsonCpu / n * 1e6;
    state.counters["reader_parse_us"] = readerCpu / n * 1e6;
    state.counters["handling_us"] = handlingCpu / n * 1e6;
    state.counters["handling_x_simdjson"] = handlingCpu / simdjsonCpu;
}
BENCHMARK_CAPTURE(Reply, globalStat, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Reply, 100tasks, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reply, 1000tasks_1uri, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reply, 1000tasks_3uris, 3)->Unit(benchmark::kMillisecond);

void RoundTrip(benchmark::State& state, const std::string& method) {
    testkit::Aria2c& aria2 = setup().single->aria2;
    auto client = Linkwell::init(aria2.wsUrl(), aria2.secret());
    client->connect();
    if (!testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; })) {
        state.SkipWithError("could not connect to aria2c");
        return;
    }
    BareClient bare(aria2.port());
    const std::string request = envelope(method, aria2.secret());

    bool answered = false;
    std::size_t tasks = 0;
    client->onGlobalStatus = [&](Aria2GlobalStatus) { answered = true; };
    client->onActives = [&](Linkwell::TaskList list) {
        tasks = list ? list->size() : 0;
        answered = true;
    };
    auto& loop = platform::mainLoop();
    double linkwellWall = 0, bareWall = 0, linkwellCpu = 0, bareCpu = 0;
    std::size_t bareBytes = 0;
    auto linkwellRoundTrip = [&] {
        answered = false;
        if (method == "getGlobalStat") {
            client->getGlobalStatus();
        } else {
            client->tellActive();
        }
        while (!answered) loop.run_one();
    };
    // Each side goes first every other time, so that neither always meets
    // aria2 just after the other's request.
    bool linkwellFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool linkwell = (turn == 0) == linkwellFirst;
            const auto w0 = Clock::now();
            const double c0 = threadCpuSeconds();
            if (linkwell) {
                linkwellRoundTrip();
            } else {
                bareBytes = bare.roundTrip(request).size();
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - w0).count();
            const double cpu = threadCpuSeconds() - c0;
            (linkwell ? linkwellWall : bareWall) += seconds;
            (linkwell ? linkwellCpu : bareCpu) += cpu;
        }
        linkwellFirst = !linkwellFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["linkwell_rt_per_s"] = n / linkwellWall;
    state.counters["bare_rt_per_s"] = n / bareWall;
    state.counters["linkwell_x_bare"] = bareWall / linkwellWall;
    state.counters["linkwell_cpu_us"] = linkwellCpu / n * 1e6;
    state.counters["bare_cpu_us"] = bareCpu / n * 1e6;
    state.counters["reply_bytes"] = static_cast<double>(bareBytes);
    if (method == "tellActive") state.counters["tasks"] = static_cast<double>(tasks);
    client->disconnect();
    testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::disconnected; });
}
BENCHMARK_CAPTURE(RoundTrip, getGlobalStat, std::string("getGlobalStat"))->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, tellActive_100_active, std::string("tellActive"))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

// Supplies main and runs whatever was registered above; the round trip is among them only when
// LINKWELL_BENCH_WITH_ARIA2C is defined.
BENCHMARK_MAIN();
