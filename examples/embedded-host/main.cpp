// An example host application: it loads Enginehall, starts the embedded
// aria2 engine with its JSON-RPC endpoint on loopback behind a fresh secret,
// writes the settings suites that point the status widget at it, adds a few
// downloads from a slow local server, and runs Tovel_Widget until it quits.
//
//     embedded_host --widget <path to Tovel_Widget> [--dir <download folder>]
//
// The engine's diagnostics go to <download folder>/embedded-host.log, so
// that they do not draw over the widget in the terminal.
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Enginehall/Enginehall.hpp"
#include "demo_server.hpp"
#include "platform/settings.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A port on 127.0.0.1 that is free at the moment.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

// 128 random bits as hexadecimal text.
std::string newSecret() {
    unsigned char bytes[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool writeSuites(int port, const std::string& secret) {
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
    std::vector<char*> argv{const_cast<char*>(widget.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, widget.c_str(), &actions, nullptr, argv.data(), environ);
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
    fs::path dir = fs::temp_directory_path() / "tovel-embedded-host";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--widget") {
            widget = argv[i + 1];
        } else if (flag == "--dir") {
            dir = argv[i + 1];
        }
    }
    if (widget.empty()) {
        std::fprintf(stderr, "usage: embedded_host --widget <Tovel_Widget> [--dir <download folder>]\n");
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

    example::DemoServer server({{"tovel-demo.iso", 96ll << 20, 640 << 10},
                                {"holiday-video.mp4", 48ll << 20, 256 << 10},
                                {"release-notes.pdf", 4ll << 20, 96 << 10}});

    const int port = freeLoopbackPort();
    const std::string secret = newSecret();
    if (port == 0 || secret.empty()) {
        std::fprintf(stderr, "embedded_host: no free loopback port or no random secret\n");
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
        for (const char* name : {"tovel-demo.iso", "holiday-video.mp4", "release-notes.pdf"}) {
            engine->addUri({server.url(name)}, {});
        }
        status = runWidget(widget, terminal);
    }
    engine->stop();
    return status;
}
