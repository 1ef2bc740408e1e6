/*
 * Serves made-up files over HTTP, each response paced in slices of a tenth of a second. The
 * constructor opens a loopback socket and starts an accept thread, which hands each client to a
 * detached thread running serve. These threads share the file list, which does not change after
 * construction, and the atomics stopping_ and live_. The destructor relies on both: it raises the
 * first, joins the acceptor and waits for the second to reach zero, so no thread outlives the
 * members it uses.
 */
#include "demo_server.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace example {

DemoServer::DemoServer(std::vector<DemoFile> files) : files_(std::move(files)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then writes the choice back into
    // addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error(std::string("demo server: ") + std::strerror(errno));
    }
    port_ = ntohs(addr.sin_port);
    // Started last, so a failure above throws while there is no running thread to join.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DemoServer::~DemoServer() {
    // The flag goes up before shutdown wakes the acceptor, so its loop ends. The descriptor is
    // closed only after the join, because the acceptor may still be using it. From then on live_
    // can only fall.
    stopping_ = true;
    shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    close(listenFd_);
    while (live_ > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string DemoServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

void DemoServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 200 ms limit makes the loop look at stopping_ again even when no client comes.
        if (poll(&p, 1, 200) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // One thread per connection; each ends with its connection or the server.
        timeval timeout{1, 0};
        // A client that sends nothing makes recv fail after a second, so it cannot hold up the
        // destructor for long.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // Counted before the thread exists; counting inside it would let the destructor see zero
        // while a thread was about to start.
        ++live_;
        std::thread([this, fd] {
            serve(fd);
            close(fd);
            --live_;  // the last touch of the server
        }).detach();
    }
}

namespace {

bool sendAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the host.
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void DemoServer::serve(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
    }
    const auto sp1 = request.find(' ');
    // When there is no first space, sp1 + 1 wraps to 0, so this search is still valid and the test
    // below rejects the request.
    const auto sp2 = request.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    const std::string method = request.substr(0, sp1);
    const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    const DemoFile* file = nullptr;
    for (const auto& f : files_) {
        if (path == "/" + f.name) file = &f;
    }
    if (!file || (method != "GET" && method != "HEAD")) {
        const char* notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(fd, notFound, std::strlen(notFound));
        return;
    }
    // "Range: bytes=N-" lets aria2 resume a partial file.
    std::int64_t from = 0;
    if (auto r = request.find("\r\nRange: bytes="); r != std::string::npos) {
        // 15 is the length of the text searched for. For a file of 4194304 bytes, "bytes=1048576-"
        // gives a 206 with 3145728 bytes and the range 1048576-4194303. A start outside the file
        // falls back to the whole file with a 200.
        from = std::atoll(request.c_str() + r + 15);
        if (from < 0 || from >= file->size) from = 0;
    }
    std::string head = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
    head += "Content-Length: " + std::to_string(file->size - from) + "\r\n";
    if (from > 0) {
        head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(file->size - 1) + "/" +
                std::to_string(file->size) + "\r\n";
    }
    head += "\r\n";
    if (!sendAll(fd, head.data(), head.size()) || method == "HEAD") return;

    // Ten slices a second at the file's rate.
    const std::int64_t slice = std::max<std::int64_t>(1, file->rate / 10);
    std::vector<char> chunk(static_cast<size_t>(slice));
    auto next = std::chrono::steady_clock::now();
    for (std::int64_t pos = from; pos < file->size && !stopping_;) {
        const std::int64_t n = std::min(slice, file->size - pos);
        // Each byte depends on its position in the file alone (byte 1000 is 1000 % 251 = 247), so
        // a resumed download matches an unbroken one.
        for (std::int64_t i = 0; i < n; ++i) chunk[static_cast<size_t>(i)] = static_cast<char>((pos + i) % 251);
        if (!sendAll(fd, chunk.data(), static_cast<size_t>(n))) return;
        pos += n;
        // Counted from the previous due time, not from now, so the time spent sending does not
        // slow the rate.
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
    }
}

}  // namespace example
