// A WebSocket client over Boost.Beast, driven by an asio io_context (the
// process's main loop by default).
//
//     auto ws = platform::websocket::WebSocket::create("wss://host/jsonrpc");
//     ws->setDelegate(&receiver);
//     ws->open();
//     ws->sendBinary(bytes);
//     ws->close();
//
// Schemes: "ws" and "http" connect in clear, "wss" and "https" through TLS,
// which verifies the server's certificate against the system's trust store
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply) and
// sends the host name for SNI.
//
// Events reach the delegate on the thread that runs the io_context, one at a
// time: opened, closed (with an error text unless the close was a clean
// one), text message and binary message. Every end of a connection is
// reported as closed: a failed attempt (refused, name not found, TLS
// failure, handshake refused or timed out) and a requested close included.
// Messages are delivered whole however they were fragmented. A text
// message is delivered as UTF-8: each of its bytes that is not UTF-8 (a
// server sending file names as raw bytes) arrives as '?', and the
// connection goes on.
//
// Call every member on the io_context's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

namespace platform::websocket {

// The parts of a URL as the socket needs them.
struct Url {
    std::string scheme;  // lowercase
    std::string host;    // without brackets for IPv6 literals
    std::optional<std::uint16_t> port;
    std::string target;  // path and query, "/" when empty

    // Parses an absolute or relative URL reference; none for text that is
    // no URL (empty, blanks, control or non-ASCII characters, a bad escape
    // or port). Which schemes can be reached is decided when opening.
    static std::optional<Url> parse(std::string_view text);
};

class Delegate {
public:
    virtual ~Delegate() = default;
    virtual void webSocketDidOpen() = 0;
    virtual void webSocketDidClose(const std::optional<std::string>& error) = 0;
    virtual void webSocketDidReceiveText(std::string_view text) = 0;
    virtual void webSocketDidReceiveData(std::span<const std::uint8_t> data) = 0;
};

class WebSocket {
public:
    // Longest accepted incoming message; a larger one ends the connection.
    static constexpr std::size_t maxMessageSize = std::size_t{256} << 20;
    // A text message reaches the delegate followed by at least this many
    // readable bytes of no meaning, so that a parser may read past its end.
    static constexpr std::size_t textPadding = 64;

    // A socket for the URL, asking for no subprotocol; nothing when the text
    // is no URL.
    static std::unique_ptr<WebSocket> create(std::string_view url, boost::asio::io_context* context = nullptr);
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // The receiver of the events; not owned. nullptr stops delivery.
    void setDelegate(Delegate* delegate);

    // Starts connecting. Ignored while opening or open.
    void open();
    // Starts the closing handshake with the code, waiting for the server's
    // answer without a time limit; cancels an attempt still opening. The
    // closed event follows. Ignored when there is no connection.
    void close(std::uint16_t code = 1000);
    // Queues one message. Dropped unless the socket is open.
    void sendBinary(std::span<const std::uint8_t> data);
    void sendText(std::string_view text);

    // Bound on connecting, TLS and the opening handshake together
    // (30 seconds unless changed); the attempt then ends as closed.
    void setOpenTimeout(std::chrono::steady_clock::duration timeout);

    const Url& url() const;

private:
    struct Impl;
    explicit WebSocket(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::websocket
