#include "testkit/http_file_server.hpp"

#include <stdexcept>

#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"

namespace testkit {

HttpFileServer::HttpFileServer(std::filesystem::path root, HttpFileServerOptions options)
    : root_(std::move(root)) {
    portFile_ = root_.parent_path() / (".http-port-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove(portFile_);
    process_ = ChildProcess({"python3", TESTKIT_HTTP_SERVER_SCRIPT, "--root", root_.string(), "--port-file",
                             portFile_.string(), "--rate", std::to_string(options.rateLimit),
                             "--first-byte-delay-ms", std::to_string(options.firstByteDelayMs)});
    const bool up = waitFor([&] { return std::filesystem::exists(portFile_) || !process_.running(); },
                            std::chrono::seconds(20));
    if (!up || !std::filesystem::exists(portFile_)) throw std::runtime_error("HTTP file server did not start");
    port_ = std::stoi(readFile(portFile_));
    std::filesystem::remove(portFile_);
}

std::string HttpFileServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace testkit
