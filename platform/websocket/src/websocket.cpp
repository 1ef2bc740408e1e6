#include "platform/websocket.hpp"

#include "platform/main_loop.hpp"

namespace platform::websocket {

struct WebSocket::Impl {
    Url url;
    Delegate* delegate = nullptr;
};

std::unique_ptr<WebSocket> WebSocket::create(std::string_view text, std::vector<std::string>,
                                             boost::asio::io_context*) {
    auto url = Url::parse(text);
    if (!url) return nullptr;
    auto impl = std::make_shared<Impl>();
    impl->url = std::move(*url);
    return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

WebSocket::WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;
void WebSocket::setDelegate(Delegate* delegate) { impl_->delegate = delegate; }
void WebSocket::open() {}
void WebSocket::close(std::uint16_t) {}
void WebSocket::sendBinary(std::span<const std::uint8_t>) {}
void WebSocket::sendText(std::string_view) {}
void WebSocket::setOpenTimeout(std::chrono::steady_clock::duration) {}
const Url& WebSocket::url() const { return impl_->url; }

}  // namespace platform::websocket
