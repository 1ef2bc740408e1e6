// A child process started by a test. It is terminated (SIGTERM, then SIGKILL)
// when the object is destroyed, unless it has already exited.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

struct ChildOptions {
    // The whole environment of the child; the test's own when absent.
    std::optional<std::map<std::string, std::string>> env;
    // Where standard output and standard error go; inherited when empty.
    std::filesystem::path stdoutFile;
    std::filesystem::path stderrFile;
    std::filesystem::path workingDir;
};

class ChildProcess {
public:
    ChildProcess() = default;
    // argv[0] is looked up on PATH when it has no "/". Throws on failure to start.
    explicit ChildProcess(std::vector<std::string> argv, ChildOptions options = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    // True until the child has exited (reaps it when it has).
    bool running();
    // SIGTERM, wait up to `grace`, then SIGKILL. Returns the wait status.
    int terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // SIGKILL and reap.
    int kill();
    // Sends a signal without waiting.
    void signal(int sig);
    // Waits for exit; the raw wait status, or nothing after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::minutes(1));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace testkit
