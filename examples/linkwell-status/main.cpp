// Connects to an aria2 JSON-RPC endpoint and prints its global status and
// its active downloads, then disconnects.
//
//     linkwell-status URL SECRET_FILE [URI ...]
//
// The secret is read from the first line of SECRET_FILE ("-" for none), so
// that it never shows on a command line. URIs given are added first, and
// the status is read a moment later.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "Linkwell/Linkwell.hpp"
#include "platform/main_loop.hpp"

namespace {

// No value means that no secret is used. An unreadable file gives the same result as "-", so main
// tests the file before it calls this.
std::optional<std::string> readSecret(const std::string& path) {
    if (path == "-") return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    return line;
}

const char* statusText(ConnectionStatus s) {
    switch (s) {
        case ConnectionStatus::connecting: return "connecting";
        case ConnectionStatus::connected: return "connected";
        case ConnectionStatus::unauthorized: return "unauthorized";
        case ConnectionStatus::disconnected: return "disconnected";
    }
    return "?";
}

}  // namespace

// After the setup, the work happens in callbacks on the main loop. Connecting adds the URIs, or
// queries at once when there are none; the last add reply starts a timer that queries; both query
// replies together lead to a disconnect, which stops the loop. The exit code is 2 for bad
// arguments and otherwise stays 1 until both replies are in, so a wrong secret or a timeout ends
// with 1.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL SECRET_FILE [URI ...]\n", argv[0]);
        return 2;
    }
    // Wrapping "-" in a std::string compares the text; two plain char pointers would compare
    // addresses.
    if (argv[2] != std::string("-") && !std::ifstream(argv[2])) {
        std::fprintf(stderr, "cannot read the secret file %s\n", argv[2]);
        return 2;
    }
    auto client = Linkwell::init(argv[1], readSecret(argv[2]));
    if (!client) {
        std::fprintf(stderr, "not a URL: %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> uris(argv + 3, argv + argc);
    auto& loop = platform::mainLoop();
    int exitCode = 1;
    std::size_t pendingAdds = uris.size();
    bool haveStatus = false, haveTasks = false;

    // Called after either reply, because the two may arrive in any order; the first call does
    // nothing.
    auto finishIfDone = [&] {
        if (haveStatus && haveTasks) {
            exitCode = 0;
            client->disconnect();
        }
    };
    auto query = [&] {
        client->getGlobalStatus();
        client->tellActive();
    };

    client->onStatusChanged = [&] {
        const auto s = client->status();
        if (s == ConnectionStatus::unauthorized) {
            std::printf("status: unauthorized (wrong secret)\n");
            client->disconnect();
        }
    };
    client->onConnect = [&] {
        for (const auto& u : uris) client->add(u);
        if (uris.empty()) query();
    };
    // New downloads learn their names and sizes within a moment.
    boost::asio::steady_timer settle(loop);
    // A refused add counts down as well, so one bad URI does not keep the status from being shown.
    // With three URIs the count goes 2, 1, 0, and only the third reply arms the timer.
    client->onAddUris = [&](bool ok) {
        std::printf("added: %s\n", ok ? "yes" : "refused");
        if (--pendingAdds != 0) return;
        settle.expires_after(std::chrono::milliseconds(1500));
        settle.async_wait([&](const boost::system::error_code& ec) {
            // An error code here means that the wait was cancelled, and then no query is sent.
            if (!ec) query();
        });
    };
    client->onGlobalStatus = [&](Aria2GlobalStatus g) {
        std::printf("download %s, upload %s\n", g.speed->downloadString().c_str(), g.speed->uploadString().c_str());
        std::printf("active %lld, waiting %lld, stopped %lld (%lld in total)\n",
                    static_cast<long long>(*g.numberOfActiveTask), static_cast<long long>(*g.numberOfWaitingTask),
                    static_cast<long long>(*g.numberOfStoppedTask),
                    static_cast<long long>(*g.numberOfTotalStoppedTask));
        haveStatus = true;
        finishIfDone();
    };
    client->onActives = [&](Linkwell::TaskList tasks) {
        if (!tasks) {
            std::printf("active tasks: not available\n");
        } else if (tasks->empty()) {
            std::printf("active tasks: none\n");
        } else {
            std::printf("active tasks:\n");
            for (const auto& t : *tasks) {
                std::printf("  %s  %s  %s of %s  %s  %s\n", t.gid->c_str(), t.title->c_str(),
                            t.progressString().c_str(), t.fileSizeString().c_str(),
                            t.speed->downloadString().c_str(), t.remainingString().c_str());
            }
        }
        // Set even when the list was not available, so an exit code of 0 says that both answers
        // came, not that tasks were listed.
        haveTasks = true;
        finishIfDone();
    };
    client->onDisconnect = [&] {
        std::printf("final status: %s\n", statusText(client->status()));
        loop.stop();
    };

    // One limit for the whole run, including the 1.5 s pause after adding. It stops the loop
    // directly, without a disconnect, so the exit code stays 1. On success it is still pending
    // when onDisconnect stops the loop.
    boost::asio::steady_timer deadline(loop, std::chrono::seconds(15));
    deadline.async_wait([&](const boost::system::error_code& ec) {
        if (ec) return;
        std::fprintf(stderr, "no answer within 15 seconds\n");
        loop.stop();
    });
    // Connecting comes after all handlers are set, so no event can arrive without its handler.
    client->connect();
    loop.run();
    return exitCode;
}
