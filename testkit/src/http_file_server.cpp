#include "testkit/http_file_server.hpp"

#include <stdexcept>

#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"

namespace testkit {

HttpFileServer::HttpFileServer(std::filesystem::path root, HttpFileServerOptions options)
    : root_(std::move(root)) {
    // The port file lives in a folder of this server's own, so servers of
    // parallel test processes never share it.
    const auto portFile = scratch_ / "port";
    process_ = ChildProcess({"python3", TESTKIT_HTTP_SERVER_SCRIPT, "--root", root_.string(), "--port-file",
                             portFile.string(), "--rate", std::to_string(options.rateLimit),
                             "--first-byte-delay-ms", std::to_string(options.firstByteDelayMs)});
    const bool up = waitFor([&] { return std::filesystem::exists(portFile) || !process_.running(); },
                            std::chrono::seconds(20));
    if (!up || !std::filesystem::exists(portFile)) throw std::runtime_error("HTTP file server did not start");
    port_ = std::stoi(readFile(portFile));
}

std::string HttpFileServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace testkit
