// A loopback HTTP/1.1 file server for one folder, run as a child process.
// It answers GET and HEAD, honours single Range requests, and can cap the
// rate of each connection so that a download stays active for a while.
#pragma once

#include <filesystem>
#include <string>

#include "testkit/child_process.hpp"
#include "testkit/temp_dir.hpp"

namespace testkit {

struct HttpFileServerOptions {
    // Bytes per second per connection; 0 for no cap.
    long rateLimit = 0;
    // Delay before the first byte of each response, in milliseconds.
    int firstByteDelayMs = 0;
};

class HttpFileServer {
public:
    explicit HttpFileServer(std::filesystem::path root, HttpFileServerOptions options = {});

    int port() const noexcept { return port_; }
    // "http://127.0.0.1:PORT/" followed by `name`.
    std::string url(const std::string& name) const;
    const std::filesystem::path& root() const noexcept { return root_; }

private:
    std::filesystem::path root_;
    TempDir scratch_{"tovel-http"};
    int port_ = 0;
    ChildProcess process_;
};

}  // namespace testkit
