/*
 * Runs a WebSocket client on a Boost.Asio loop: it resolves the host, connects, adds TLS for
 * secure schemes, performs the upgrade, then reads in a loop and writes from a queue until the
 * connection ends. The public socket owns a shared Impl, which forwards events to the delegate and
 * owns the connection. The connection refers back to it weakly and is itself kept alive by its
 * pending handlers, so socket, Impl and connection may go in differing order. One phase variable
 * decides which calls and completions still count. Nothing is locked, so calls belong on the
 * thread that runs the loop.
 */
#include "platform/websocket.hpp"

#include <deque>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/main_loop.hpp"
#include "text_repair_stream.hpp"

namespace platform::websocket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;

bool isIpLiteral(const std::string& host) {
    ErrorCode ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Text that the server chose (a close reason, an HTTP reason phrase), made
// fit for a one-line diagnostic: control characters become blanks.
std::string printable(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        // Where char is signed, a byte such as 0xE9 is negative and would compare below 0x20; the
        // cast keeps such bytes from being blanked.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return out;
}

// The events a connection reports to its socket.
class Owner {
public:
    virtual ~Owner() = default;
    virtual void connectionOpened() = 0;
    // No error means a requested or normal end; otherwise the text says what went wrong.
    virtual void connectionEnded(std::optional<std::string> error) = 0;
    // The view points into the connection's read buffer, so it holds only until this call returns.
    virtual void textArrived(std::string_view text) = 0;
    virtual void dataArrived(std::span<const std::uint8_t> data) = 0;
};

// One connection attempt and the connection it leads to.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void start() = 0;
    virtual void send(bool binary, std::string_view data) = 0;
    virtual void close(std::uint16_t code) = 0;
    // Ends everything at once and reports nothing more.
    virtual void abandon() = 0;
};

// One entry of the write queue. The close frame is an entry too, which puts it behind the messages
// queued before it; code is read only when isClose is set.
struct Outgoing {
    bool binary = true;
    bool isClose = false;
    std::uint16_t code = 1000;
    std::string data;
};

// What a connection reads from and writes to: the WebSocket over the
// repairing layer over the transport. The transport runs on the loop's own
// executor type: completions then go straight to their handlers, not
// through a type-erased executor that wraps (and allocates for) each one.
using Transport = beast::basic_stream<tcp, asio::io_context::executor_type>;
using PlainStream = ws::stream<TextRepairStream<Transport>>;
using TlsStream = ws::stream<TextRepairStream<ssl::stream<Transport>>>;

// Each asynchronous handler captures a shared pointer to the connection, so the object lives until
// its last handler has run, even after the owner let go. Because of shared_from_this() it must be
// created through make_shared.
template <typename Stream>
class ConnectionOf final : public Connection, public std::enable_shared_from_this<ConnectionOf<Stream>> {
public:
    static constexpr bool tls = std::is_same_v<Stream, TlsStream>;

    ConnectionOf(asio::io_context& io, const Url& url, std::uint16_t port,
                 std::chrono::steady_clock::duration openTimeout, std::weak_ptr<Owner> owner)
        : url_(url), port_(port), openTimeout_(openTimeout), owner_(std::move(owner)),
          resolver_(io), timer_(io), stream_(makeStream(io)) {}

    void start() override {
        auto self = this->shared_from_this();
        // A single timer bounds name lookup, TCP connect, TLS and upgrade together; opened()
        // cancels it.
        timer_.expires_after(openTimeout_);
        timer_.async_wait([self](const ErrorCode& ec) {
            // A cancelled wait arrives with an error. The phase check covers a wait that had
            // already expired, its handler queued, when opened() ran.
            if (ec || self->phase_ != Phase::opening) return;
            // The step cut off below completes with an error of its own, and this flag makes
            // fail() report a timeout in its place.
            self->timedOut_ = true;
            self->resolver_.cancel();
            self->cutTransport();
        });
        resolver_.async_resolve(url_.host, std::to_string(port_),
                                [self](const ErrorCode& ec, const tcp::resolver::results_type& results) {
                                    if (ec) return self->fail(ec);
                                    self->connectTcp(results);
                                });
    }

    void send(bool binary, std::string_view data) override {
        // Outside the open phase a message is dropped, not kept for later.
        if (phase_ != Phase::open) return;
        // Into the storage of a message already written, when there is one.
        std::string copy = std::move(spare_);
        // The write finishes after this call has returned, so the caller's bytes are copied.
        copy.assign(data);
        queue_.push_back(Outgoing{binary, false, 0, std::move(copy)});
        writeNext();
    }

    void close(std::uint16_t code) override {
        if (phase_ == Phase::opening) {
            // Cancel the attempt; it ends as a requested close.
            requestedClose_ = true;
            resolver_.cancel();
            cutTransport();
            return;
        }
        if (phase_ != Phase::open) return;
        // From here send() drops its data and a second close() does nothing, while messages
        // already queued still go out ahead of the close frame.
        phase_ = Phase::closing;
        requestedClose_ = true;
        queue_.push_back(Outgoing{false, true, code, {}});
        writeNext();
    }

    void abandon() override {
        owner_.reset();
        // The handlers that the cancels below abort still run, but fail() and finish() return at
        // once in this phase.
        phase_ = Phase::ended;
        timer_.cancel();
        resolver_.cancel();
        cutTransport();
    }

private:
    // The phase only moves forward, though steps may be skipped: a failed attempt goes from
    // opening straight to ended.
    enum class Phase { opening, open, closing, ended };

    // Called from the constructor's initializer list. It fills context_, which the TLS stream
    // refers to, so context_ must stay declared before stream_.
    Stream makeStream(asio::io_context& io) {
        if constexpr (tls) {
            context_ = std::make_unique<ssl::context>(ssl::context::tls_client);
            context_->set_default_verify_paths();
            // This checks the certificate chain against the system's trust store; that the
            // certificate belongs to this host is set up in startTls().
            context_->set_verify_mode(ssl::verify_peer);
            return Stream(io, *context_);
        } else {
            return Stream(io);
        }
    }

    auto& tlsLayer() { return stream_.next_layer().next_layer(); }

    // Ends the connection without a close frame or TLS shutdown. Pending socket operations then
    // complete with an error, which is how a timeout or an early close() gets to fail().
    void cutTransport() {
        ErrorCode ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    void connectTcp(const tcp::resolver::results_type& results) {
        auto self = this->shared_from_this();
        // Tries the resolved addresses in turn until one accepts.
        beast::get_lowest_layer(stream_).async_connect(
            results, [self](const ErrorCode& ec, const tcp::endpoint&) {
                if (ec) return self->fail(ec);
                // Small requests that wait for their answers: send at once.
                ErrorCode ignored;
                beast::get_lowest_layer(self->stream_).socket().set_option(tcp::no_delay(true), ignored);
                if constexpr (tls) {
                    self->startTls();
                } else {
                    self->startHandshake();
                }
            });
    }

    void startTls() {
        if constexpr (tls) {
            SSL* ssl = tlsLayer().native_handle();
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
            // The checks must be in place before the handshake. An address is compared with the
            // certificate's IP entries, and no server name is sent, since that TLS extension
            // carries only DNS names.
            if (isIpLiteral(url_.host)) {
                X509_VERIFY_PARAM_set1_ip_asc(param, url_.host.c_str());
            } else {
                SSL_set_tlsext_host_name(ssl, url_.host.c_str());
                // A wildcard must fill a whole label: "*.example.org" can match, "w*.example.org"
                // cannot.
                X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                X509_VERIFY_PARAM_set1_host(param, url_.host.c_str(), 0);
            }
            auto self = this->shared_from_this();
            tlsLayer().async_handshake(ssl::stream_base::client, [self](const ErrorCode& ec) {
                if (ec) return self->fail(ec);
                self->startHandshake();
            });
        }
    }

    void startHandshake() {
        // Switches off Beast's own handshake and idle limits and its keep-alive pings. The opening
        // is bounded by timer_ instead, and a quiet connection stays up.
        stream_.set_option(ws::stream_base::timeout{beast::websocket::stream_base::none(),
                                                     beast::websocket::stream_base::none(), false});
        // A longer incoming message makes the read fail, which ends the connection through fail().
        stream_.read_message_max(WebSocket::maxMessageSize);
        stream_.auto_fragment(false);
        // An IPv6 address gets its brackets back, and only a port written in the URL is added:
        // host "::1" with port 6800 gives "[::1]:6800", while "example.org" without a port stays
        // as it is.
        std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
        if (url_.port) host += ":" + std::to_string(*url_.port);
        auto self = this->shared_from_this();
        // response_ is a member because the handshake fills it after this function has returned,
        // and fail() reads the HTTP status from it.
        stream_.async_handshake(response_, host, url_.target, [self](const ErrorCode& ec) {
            if (ec) return self->fail(ec);
            self->opened();
        });
    }

    void opened() {
        if (phase_ != Phase::opening) return;
        timer_.cancel();
        // Set before the owner is told, so that the delegate can send from within its open event.
        // It may also destroy the socket there, hence the second check before reading.
        phase_ = Phase::open;
        if (auto owner = owner_.lock()) owner->connectionOpened();
        if (phase_ == Phase::ended) return;
        readNext();
    }

    // Reads one whole message. Only one read may be pending at a time, so the next is started from
    // delivered().
    void readNext() {
        auto self = this->shared_from_this();
        stream_.async_read(buffer_, [self](const ErrorCode& ec, std::size_t) {
            if (ec) return self->fail(ec);
            self->delivered();
        });
    }

    void delivered() {
        // The message is handed over in place: the read handler keeps this
        // connection alive, and nothing reads into the buffer before the
        // owner has returned, even if it ends the connection meanwhile.
        if (stream_.got_text()) buffer_.prepare(WebSocket::textPadding);
        const auto data = buffer_.cdata();
        if (auto owner = owner_.lock()) {
            if (stream_.got_text()) {
                owner->textArrived(std::string_view(static_cast<const char*>(data.data()), data.size()));
            } else {
                owner->dataArrived(std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
            }
        }
        buffer_.clear();
        // clear() keeps the storage for the next message; above 1 MiB it is released, so one large
        // message does not hold its memory for the connection's life.
        if (buffer_.capacity() > (std::size_t{1} << 20)) buffer_.shrink_to_fit();
        // Reading goes on while closing, since the server's close frame and messages sent before
        // it are still to come.
        if (phase_ != Phase::open && phase_ != Phase::closing) return;
        // The next read starts on the loop's next turn: whatever the owner
        // sends in answer to this message goes out first, so the read's
        // first look at the socket overlaps the server's work on it.
        asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
            // The connection may have ended between the post and this turn.
            if (self->phase_ == Phase::open || self->phase_ == Phase::closing) self->readNext();
        });
    }

    // Keeps a single write in flight. send() and close() call it after queueing, and each finished
    // message write calls it again, so the queue drains in order.
    void writeNext() {
        if (writing_ || queue_.empty() || phase_ == Phase::ended) return;
        writing_ = true;
        auto self = this->shared_from_this();
        // The write reads its bytes straight from this element. Appending to a deque leaves
        // references to its elements valid, so send() may queue more meanwhile.
        Outgoing& next = queue_.front();
        if (next.isClose) {
            // The pending read may see the server's close frame first and finish the connection
            // through fail(); whichever comes second stops at the ended check.
            stream_.async_close(ws::close_reason(next.code), [self](const ErrorCode& ec) {
                self->writing_ = false;
                self->queue_.clear();
                if (ec) return self->fail(ec);
                self->finish(std::nullopt);
            });
            return;
        }
        stream_.binary(next.binary);
        stream_.async_write(asio::buffer(next.data), [self](const ErrorCode& ec, std::size_t) {
            self->writing_ = false;
            if (ec) return self->fail(ec);
            // Kept for the next message, unless a large one made it large.
            if (std::string& sent = self->queue_.front().data; sent.capacity() <= (std::size_t{64} << 10)) {
                self->spare_ = std::move(sent);
                self->spare_.clear();
            }
            self->queue_.pop_front();
            self->writeNext();
        });
    }

    // Turns an error into the close report. The order matters: the server's close frame comes
    // first, then the timeout, then a requested close, whose aborted operation is no error to the
    // user, and only then the error's own text.
    void fail(const ErrorCode& ec) {
        if (phase_ == Phase::ended) return;
        if (ec == ws::error::closed) {
            // The server's close frame: clean unless it named a problem.
            const auto& reason = stream_.reason();
            if (requestedClose_ || reason.code == ws::close_code::normal) return finish(std::nullopt);
            // Code 1001 with the reason "bye" gives "closed by the server with code 1001: bye";
            // code 1000 has already ended without an error.
            std::string text = "closed by the server with code " + std::to_string(reason.code);
            if (!reason.reason.empty()) text += ": " + printable(reason.reason.c_str());
            return finish(text);
        }
        if (timedOut_) return finish(std::string("The operation timed out"));
        if (requestedClose_) return finish(std::nullopt);
        std::string text = ec.message();
        // The server answered but refused the upgrade, so its status is added, such as "(HTTP 403
        // Forbidden)".
        if (ec == ws::error::upgrade_declined) {
            text += " (HTTP " + std::to_string(response_.result_int()) + " " + printable(std::string(response_.reason())) + ")";
        }
        if constexpr (tls) {
            if (ec.category() == asio::error::get_ssl_category()) {
                // The TLS error does not say why a certificate was rejected; the verify result
                // does, for example that it has expired.
                const long verify = SSL_get_verify_result(tlsLayer().native_handle());
                if (verify != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(verify));
            }
        }
        finish(text);
    }

    // Read, write and handshake failures all end here, and the phase check lets only the first
    // through, so the owner hears of the end at most once. The owner is called last because it
    // drops its reference and may open a new connection.
    void finish(std::optional<std::string> error) {
        if (phase_ == Phase::ended) return;
        phase_ = Phase::ended;
        timer_.cancel();
        cutTransport();
        queue_.clear();
        if (auto owner = owner_.lock()) owner->connectionEnded(std::move(error));
    }

    Url url_;
    std::uint16_t port_;
    std::chrono::steady_clock::duration openTimeout_;
    std::weak_ptr<Owner> owner_;
    std::unique_ptr<ssl::context> context_;
    tcp::resolver resolver_;
    asio::steady_timer timer_;
    Stream stream_;
    beast::flat_buffer buffer_;
    ws::response_type response_;
    std::deque<Outgoing> queue_;
    std::string spare_;
    Phase phase_ = Phase::opening;
    bool writing_ = false;
    bool timedOut_ = false;
    bool requestedClose_ = false;
};

}  // namespace

struct WebSocket::Impl final : Owner, std::enable_shared_from_this<WebSocket::Impl> {
    explicit Impl(asio::io_context& context) : io(context) {}

    void connectionOpened() override {
        auto keep = shared_from_this();  // the delegate may destroy the socket
        if (delegate) delegate->webSocketDidOpen();
    }
    void connectionEnded(std::optional<std::string> error) override {
        auto keep = shared_from_this();
        // Cleared before the delegate is told, so that it can call open() again from its close
        // event.
        connection.reset();
        if (delegate) delegate->webSocketDidClose(error);
    }
    void textArrived(std::string_view text) override {
        auto keep = shared_from_this();
        if (delegate) delegate->webSocketDidReceiveText(text);
    }
    void dataArrived(std::span<const std::uint8_t> data) override {
        auto keep = shared_from_this();
        if (delegate) delegate->webSocketDidReceiveData(data);
    }

    // Only a reference: the loop must outlive the socket and its Impl.
    asio::io_context& io;
    Url url;
    Delegate* delegate = nullptr;
    std::chrono::steady_clock::duration openTimeout = std::chrono::seconds(30);
    std::shared_ptr<Connection> connection;
};

std::unique_ptr<WebSocket> WebSocket::create(std::string_view text, boost::asio::io_context* context) {
    auto url = Url::parse(text);
    if (!url) return nullptr;
    auto impl = std::make_shared<Impl>(context ? *context : platform::mainLoop());
    impl->url = std::move(*url);
    return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

WebSocket::WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() {
    // Also silences an error that open() has posted but that has not been delivered yet.
    impl_->delegate = nullptr;
    if (impl_->connection) impl_->connection->abandon();
}

// The pointer is not owned. It must stay valid until it is replaced or the socket is destroyed.
void WebSocket::setDelegate(Delegate* delegate) { impl_->delegate = delegate; }

void WebSocket::open() {
    // Ignored while an attempt or connection exists; after the close event the socket can be
    // opened again.
    if (impl_->connection) return;
    const Url& url = impl_->url;
    const bool secure = url.scheme == "wss" || url.scheme == "https";
    const bool plain = url.scheme == "ws" || url.scheme == "http";
    std::optional<std::string> problem;
    if (!secure && !plain) {
        problem = "unsupported URL scheme \"" + url.scheme + "\"";
    } else if (url.host.empty()) {
        problem = "the URL names no host";
    }
    if (problem) {
        // Reported like any failed attempt: as a closed event, from the loop.
        asio::post(impl_->io, [weak = std::weak_ptr<Impl>(impl_), error = *problem] {
            if (auto impl = weak.lock(); impl && impl->delegate) impl->delegate->webSocketDidClose(error);
        });
        return;
    }
    const std::uint16_t port = url.port.value_or(secure ? 443 : 80);
    std::shared_ptr<Connection> connection;
    if (secure) {
        connection = std::make_shared<ConnectionOf<TlsStream>>(impl_->io, url, port, impl_->openTimeout, impl_);
    } else {
        connection = std::make_shared<ConnectionOf<PlainStream>>(impl_->io, url, port, impl_->openTimeout, impl_);
    }
    impl_->connection = connection;
    connection->start();
}

void WebSocket::close(std::uint16_t code) {
    if (impl_->connection) impl_->connection->close(code);
}

void WebSocket::sendBinary(std::span<const std::uint8_t> data) {
    if (impl_->connection) {
        impl_->connection->send(true, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
}

void WebSocket::sendText(std::string_view text) {
    if (impl_->connection) impl_->connection->send(false, text);
}

// Read when open() creates the connection, so an attempt already under way keeps its old bound.
void WebSocket::setOpenTimeout(std::chrono::steady_clock::duration timeout) { impl_->openTimeout = timeout; }

const Url& WebSocket::url() const { return impl_->url; }

}  // namespace platform::websocket
