// An example host application: it loads Enginehall, starts the embedded
// aria2 engine with its JSON-RPC endpoint on a loopback port behind a fresh
// secret, writes the settings suites that point the status widget at it,
// adds the downloads it is given, and runs Tovel_Widget until it quits.
//
//     embedded_host --widget <path to Tovel_Widget> --rpc-port <free port>
//                   [--dir <download folder>] [--uri <URI>]...
//
// run.sh next to it gives it a free port and a few slow local downloads.
// The engine's diagnostics go to <download folder>/embedded-host.log, so
// that they do not draw over the widget in the terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Enginehall/Enginehall.hpp"
#include "platform/settings.hpp"
#include "platform/spawn.hpp"
#include "platform/text.hpp"

namespace {

namespace fs = std::filesystem;

// 128 random bits as hexadecimal text.
std::string newSecret() {
    unsigned char bytes[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
    return platform::text::hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool writeSuites(std::int64_t port, const std::string& secret) {
    std::string error;
    platform::json::Node builtin = {
        {"RPCServerEnabledSSL", false},
        {"RPCServerHost", "127.0.0.1"},
        {"RPCServerPort", std::to_string(port)},
        {"RPCServerPath", "/jsonrpc"},
        {"RPCServerSecret", secret},
        {"TodayTasksNumber", 5},
        {"TodayEnableTasksSortedByProgress", true},
    };
    if (!platform::settings::writeSuite("group.brantoly.tovel.builtin", builtin, &error) ||
        !platform::settings::writeSuite("group.brantoly.tovel.main", {{"UseEmbeddedAria2", true}}, &error)) {
        std::fprintf(stderr, "embedded_host: cannot write the settings suites: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Runs the widget on the terminal the host was started on; its exit status.
int runWidget(const std::string& widget, int terminalFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, terminalFd, STDOUT_FILENO);
    pid_t pid = -1;
    // The widget starts with default signal handling, not with the engine's.
    int rc = platform::process::spawn(pid, {widget}, {.fileActions = &actions});
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "embedded_host: cannot start %s: %s\n", widget.c_str(), std::strerror(rc));
        return 127;
    }
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The engine ignores SIGCHLD, so the child is reaped for us: waitpid
        // then reports ECHILD once it is gone.
        if (r < 0 && errno == ECHILD) return 0;
        if (r < 0 && errno != EINTR) return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string widget;
    std::int64_t port = 0;
    std::vector<std::string> uris;
    fs::path dir = fs::temp_directory_path() / "tovel-embedded-host";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--widget") {
            widget = argv[i + 1];
        } else if (flag == "--rpc-port") {
            port = platform::text::decimalInteger(argv[i + 1], platform::text::Sign::refused).value_or(0);
        } else if (flag == "--dir") {
            dir = argv[i + 1];
        } else if (flag == "--uri") {
            uris.push_back(argv[i + 1]);
        }
    }
    if (widget.empty() || port < 1024 || port > 65535) {
        std::fprintf(stderr,
                     "usage: embedded_host --widget <Tovel_Widget> --rpc-port <1024..65535>"
                     " [--dir <download folder>] [--uri <URI>]...\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);

    // Keep the terminal for the widget; the engine's lines go to the log.
    const int terminal = dup(STDOUT_FILENO);
    const fs::path logPath = dir / "embedded-host.log";
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (terminal < 0 || log < 0) {
        std::perror("embedded_host");
        return 1;
    }
    std::fflush(stdout);
    dup2(log, STDOUT_FILENO);
    close(log);

    const std::string secret = newSecret();
    if (secret.empty()) {
        std::fprintf(stderr, "embedded_host: no random secret\n");
        return 1;
    }
    // The engine takes only these options: no aria2 configuration file
    // (~/.aria2/aria2.conf) of the user's, whose input and session files
    // an aria2c of theirs may be using.
    auto engine = Enginehall::initWithOptions({
        {"no-conf", "true"},
        {"dir", dir.string()},
        {"enable-rpc", "true"},
        {"rpc-listen-all", "false"},
        {"rpc-listen-port", std::to_string(port)},
        {"rpc-secret", secret},
        {"continue", "true"},
    });
    if (!engine->getGlobalStatus()) {
        std::fprintf(stderr, "embedded_host: the engine did not start (see %s)\n", logPath.c_str());
        engine->stop();
        return 1;
    }
    int status = 1;
    if (writeSuites(port, secret)) {
        for (const auto& uri : uris) {
            engine->addUri({uri}, {});
        }
        status = runWidget(widget, terminal);
    }
    engine->stop();
    return status;
}
