// Debian's aria2c started by a test with JSON-RPC on a free loopback port.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testkit/child_process.hpp"
#include "testkit/temp_dir.hpp"

namespace testkit {

struct Aria2cOptions {
    std::string secret = "testkit-secret";
    // Download folder; a temporary one when empty.
    std::filesystem::path dir;
    // More command-line arguments, e.g. "--max-concurrent-downloads=2".
    std::vector<std::string> extraArgs;
};

class Aria2c {
public:
    // Starts aria2c and waits until its RPC port accepts connections.
    explicit Aria2c(Aria2cOptions options = {});
    ~Aria2c();

    int port() const noexcept { return port_; }
    const std::string& secret() const noexcept { return options_.secret; }
    const std::filesystem::path& dir() const noexcept { return options_.dir; }
    // "ws://127.0.0.1:PORT/jsonrpc"
    std::string wsUrl() const;
    // "http://127.0.0.1:PORT/jsonrpc" (the widget's form of the same endpoint)
    std::string httpUrl() const;
    pid_t pid() const noexcept { return process_.pid(); }
    bool running() { return process_.running(); }

    // Ends aria2c (SIGTERM, then SIGKILL); start() brings it back on the same port.
    void stop();
    // SIGKILL, as a crash.
    void kill();
    void start();

private:
    Aria2cOptions options_;
    std::unique_ptr<TempDir> ownDir_;
    std::filesystem::path logFile_;
    int port_ = 0;
    ChildProcess process_;
};

}  // namespace testkit
