// A loopback HTTP server of made-up files, sent slowly, so that the widget
// has downloads in progress to show. Part of the example only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace example {

struct DemoFile {
    std::string name;       // served as /<name>
    std::int64_t size;      // bytes
    std::int64_t rate;      // bytes per second per connection
};

class DemoServer {
public:
    explicit DemoServer(std::vector<DemoFile> files);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    int port() const noexcept { return port_; }
    std::string url(const std::string& name) const;

private:
    void acceptLoop();
    void serve(int fd);

    std::vector<DemoFile> files_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> live_{0};  // connections being served
    std::thread acceptor_;
};

}  // namespace example
