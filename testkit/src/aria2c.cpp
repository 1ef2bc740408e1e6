/*
 * Runs aria2c as a child process and returns once its RPC port answers. The constructor settles
 * the folder, log file and port, then calls start(), which reuses them, so the URLs stay valid
 * across stop() or kill() and a later start().
 */
#include "testkit/aria2c.hpp"

#include <unistd.h>

#include <stdexcept>

#include "testkit/net.hpp"

namespace testkit {

Aria2c::Aria2c(Aria2cOptions options) : options_(std::move(options)) {
    if (options_.dir.empty()) {
        ownDir_ = std::make_unique<TempDir>("tovel-aria2c");
        options_.dir = ownDir_->path();
    }
    // The log sits beside the download folder, not in it, so tests see only downloads there:
    // /tmp/x logs to /tmp/x.aria2c.log.
    logFile_ = options_.dir.parent_path() / (options_.dir.filename().string() + ".aria2c.log");
    port_ = freePort();
    start();
}

Aria2c::~Aria2c() {
    // Must come before the log is removed, while aria2c may still write to it.
    stop();
    std::error_code ec;
    std::filesystem::remove(logFile_, ec);
}

void Aria2c::start() {
    if (process_.running()) return;
    std::vector<std::string> argv = {
        "aria2c", "--no-conf", "--enable-rpc", "--rpc-listen-all=false",
        "--rpc-listen-port=" + std::to_string(port_), "--rpc-secret=" + options_.secret,
        "--dir=" + options_.dir.string(), "--quiet=true", "--console-log-level=error",
        "--check-certificate=true", "--disable-ipv6=true", "--enable-dht=false",
        "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
        "--auto-save-interval=0", "--stop-with-process=" + std::to_string(::getpid())};
    for (const auto& a : options_.extraArgs) argv.push_back(a);
    ChildOptions co;
    co.stdoutFile = logFile_;
    co.stderrFile = logFile_;
    process_ = ChildProcess(argv, co);
    // Also stops waiting when aria2c exits early, so a failed start is reported without using up
    // the 20 seconds.
    if (!waitFor([&] { return portAcceptsConnections(port_) || !process_.running(); }, std::chrono::seconds(20)) ||
        !process_.running()) {
        throw std::runtime_error("aria2c did not start on port " + std::to_string(port_));
    }
}

void Aria2c::stop() { process_.terminate(std::chrono::seconds(5)); }

void Aria2c::kill() { process_.kill(); }

std::string Aria2c::wsUrl() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }

std::string Aria2c::httpUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }

}  // namespace testkit
