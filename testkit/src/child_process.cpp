/*
 * Spawns a program in a process group of its own and follows it until its exit status has been
 * collected. running() does the collecting: it polls waitpid without blocking and stores the
 * result in status_. wait(), signal(), terminate() and kill() start from that check, so a stored
 * status or a missing pid turns them into no-ops. terminate() falls back on kill() when the grace
 * period runs out.
 */
#include "testkit/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/spawn.hpp"

namespace testkit {

ChildProcess::ChildProcess(std::vector<std::string> argv, ChildOptions options) {
    if (argv.empty()) throw std::invalid_argument("ChildProcess needs a program");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!options.stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

    // The child starts with default signal dispositions and an empty mask,
    // whatever the test process set for itself, in a process group of its
    // own, so that ending it also ends what it started.
    const int rc = platform::process::spawn(pid_, argv,
                                            {.environment = options.env ? &*options.env : nullptr,
                                             .fileActions = &actions,
                                             .searchPath = argv[0].find('/') == std::string::npos,
                                             .newProcessGroup = true});
    posix_spawn_file_actions_destroy(&actions);
    // spawn() hands back the error number as its result, so strerror takes rc and not errno.
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) terminate(std::chrono::seconds(3));
}

// Copying an optional leaves the source filled, so both fields of the source are reset by hand;
// with pid_ at -1 its destructor has nothing to end.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
    other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first, which can block for the grace period; overwriting
        // pid_ would leave it running with nobody to reap it.
        if (pid_ > 0 && !status_) terminate(std::chrono::seconds(3));
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
        other.status_.reset();
    }
    return *this;
}

bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // A child can be reaped only once, so the status has to be kept for later callers.
        status_ = st;
        return false;
    }
    // ECHILD: someone else reaped it (e.g. SIGCHLD ignored); it is gone.
    if (r < 0 && errno == ECHILD) {
        // The real status is lost here; 0 reads as a normal exit with code 0.
        status_ = 0;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void ChildProcess::signal(int sig) {
    if (running()) ::kill(pid_, sig);
}

int ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (!running()) return status_.value_or(0);
    ::kill(-pid_, SIGTERM);
    // The group outlives its leader while any member is left, so it can still be signalled once
    // the leader is reaped.
    if (auto st = wait(grace)) {
        ::kill(-pid_, SIGKILL);  // whatever it left behind
        return *st;
    }
    return kill();
}

int ChildProcess::kill() {
    if (!running()) return status_.value_or(0);
    ::kill(-pid_, SIGKILL);
    // -1 means the child was not reaped within ten seconds.
    return wait(std::chrono::seconds(10)).value_or(-1);
}

}  // namespace testkit
