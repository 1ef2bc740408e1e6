/*
 * Runs a WebSocket server on a thread of its own with Boost.Asio and Beast, driven by calls from
 * the test. Send, close and drop calls become Outgoing records that are posted to the server
 * thread and queued on the current connection, or held until a first one opens. A connection goes
 * from the optional TLS handshake through the HTTP upgrade request to a read loop, which records
 * each message and passes parsed ones to the responder. What the test reads back is guarded by a
 * mutex; the connections themselves are worked on by the server thread without a lock.
 */
#include "testkit/scripted_ws_server.hpp"

#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/main_loop.hpp"

namespace testkit {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;

// The header of an unmasked frame.
std::string frameHeader(bool final, std::uint8_t opcode, std::uint64_t length) {
    // FIN is the top bit and the opcode the low four: a final text frame (opcode 1) starts with
    // 0x81, a non-final one with 0x01.
    std::string header(1, static_cast<char>((final ? 0x80 : 0) | (opcode & 0x0f)));
    if (length < 126) {
        // Lengths up to 125 fit in the second byte. The mask bit above them stays clear, as it
        // must in frames from a server.
        header += static_cast<char>(length);
    } else if (length < 65536) {
        // 126 announces a 16-bit big-endian length: 300 becomes 126, 0x01, 0x2c.
        header += static_cast<char>(126);
        header += static_cast<char>(length >> 8);
        header += static_cast<char>(length & 0xff);
    } else {
        // 127 announces a 64-bit big-endian length: 65536 becomes 127 and the bytes 0 0 0 0 0 1 0
        // 0.
        header += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xff);
    }
    return header;
}

// One step for a connection to carry out; the kind decides which fields count. data is the payload
// of a message, the reason of a close, or filler for dropMidMessage. Callers initialise kind and
// data by position, so these two have to stay first and in this order.
struct Outgoing {
    enum Kind { text, binary, close, drop, dropMidMessage, raw } kind = text;
    std::string data;
    std::vector<std::string> pieces;  // raw: written one by one
    std::chrono::milliseconds gap{0};
    std::size_t fragmentSize = 0;  // 0: one frame
    std::uint16_t code = 1000;
    // The length put in the header by dropMidMessage, independent of how much data follows.
    std::size_t announced = 0;
};

// Hides the stream type, so that the server can hold plain and TLS connections through one pointer
// type.
class ServerConnection {
public:
    virtual ~ServerConnection() = default;
    virtual void start() = 0;
    virtual void send(Outgoing out) = 0;
    virtual void abandon() = 0;
};

// What a connection reports to its server.
class Hub {
public:
    virtual ~Hub() = default;
    virtual ScriptedWsServer::Handshake handshakeMode() const = 0;
    virtual void opened(const std::shared_ptr<ServerConnection>& connection) = 0;
    // closeCode is empty when the connection ended without a closing handshake.
    virtual void ended(ServerConnection* connection, std::optional<std::uint16_t> closeCode) = 0;
    virtual void record(bool binary, std::string text) = 0;
    // Keeps a connection alive until the server stops.
    virtual void keep(std::shared_ptr<ServerConnection> connection) = 0;
};

}  // namespace

// The server's state in two halves: the fields from handshake to responder are shared with the
// test's threads under the mutex, while current, early and stalled belong to the server thread.
struct ScriptedWsServer::Impl final : Hub {
    // Declared first and so destroyed last, because the acceptor and the connections' sockets
    // depend on it. The 1 tells Asio that a single thread runs it.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    // Null for a plain server; accepted() picks the stream type by it.
    std::unique_ptr<ssl::context> tls;
    std::thread thread;

    mutable std::mutex mutex;
    Handshake handshake = Handshake::accept;
    std::size_t handshakes = 0;
    std::size_t tcpConnections = 0;
    bool connected = false;
    std::vector<std::uint16_t> closeCodes;
    std::vector<ReceivedMessage> received;
    Responder responder;

    // Server thread only.
    std::shared_ptr<ServerConnection> current;
    std::vector<Outgoing> early;  // sent before the first connection opened
    // A stalled connection has no operation pending whose handler would hold it, so without this
    // reference it would be destroyed and its socket closed.
    std::vector<std::shared_ptr<ServerConnection>> stalled;
    void keep(std::shared_ptr<ServerConnection> connection) override { stalled.push_back(std::move(connection)); }

    void accept();
    void accepted(tcp::socket socket);
    void record(bool binary, std::string text) override;
    ScriptedWsServer::Handshake handshakeMode() const override {
        std::lock_guard lock(mutex);
        return handshake;
    }
    void opened(const std::shared_ptr<ServerConnection>& connection) override {
        // Closing the old socket makes its pending read fail, so ended() for the old connection
        // arrives after the new one has taken over.
        if (current) current->abandon();
        current = connection;
        for (auto& out : early) current->send(std::move(out));
        early.clear();
        // The counters change last: once a test sees connectionCount() grow, current is set and
        // messages held in early are already queued ahead of new ones.
        std::lock_guard lock(mutex);
        ++handshakes;
        connected = true;
    }
    void ended(ServerConnection* connection, std::optional<std::uint16_t> closeCode) override {
        std::lock_guard lock(mutex);
        if (closeCode) closeCodes.push_back(*closeCode);
        // A late report from a replaced connection must not mark the new one as closed. current
        // itself stays set, so what is sent after the end goes to the ended connection, which
        // discards it, and is not held for the next client.
        if (current.get() == connection) connected = false;
    }
    // Can be called from any thread. The raw pointer is enough because the destructor joins the
    // server thread before Impl goes away.
    void post(Outgoing out) {
        asio::post(io, [self = this, out = std::move(out)]() mutable {
            // The client may see the handshake done before this thread has
            // taken the connection over: hold what comes first until then.
            if (self->current) {
                self->current->send(std::move(out));
            } else {
                self->early.push_back(std::move(out));
            }
        });
    }
};

namespace {

// One client connection over a plain or TLS stream. Handlers of pending operations hold a
// shared_ptr to it, so it lives as long as an operation is pending or the server refers to it.
// Reading and writing run side by side: readNext() renews itself after each message, and
// writeNext() works through queue_ one item at a time.
template <typename Stream>
class ServerConnectionOf final : public ServerConnection,
                                 public std::enable_shared_from_this<ServerConnectionOf<Stream>> {
public:
    static constexpr bool tls = !std::is_same_v<Stream, ws::stream<beast::tcp_stream>>;

    // The arguments go on to the stream's constructor: a socket for plain TCP, a tcp_stream and
    // the TLS context otherwise.
    template <typename... Args>
    ServerConnectionOf(Hub& server, Args&&... args)
        : server_(server), stream_(std::forward<Args>(args)...), timer_(stream_.get_executor()) {}

    // Kept apart from the constructor because shared_from_this() needs a shared_ptr that already
    // owns the object.
    void start() override {
        auto self = this->shared_from_this();
        if constexpr (tls) {
            stream_.next_layer().async_handshake(ssl::stream_base::server, [self](const ErrorCode& ec) {
                // Returning without a new operation drops the last reference, which closes the
                // connection.
                if (ec) return;
                self->readRequest();
            });
        } else {
            readRequest();
        }
    }

    void send(Outgoing out) override {
        if (ended_) return;
        queue_.push_back(std::move(out));
        writeNext();
    }

    // Cuts TCP with no close frame. ended_ stops further writes, and closing the socket makes
    // pending operations complete with an error.
    void abandon() override {
        ended_ = true;
        ErrorCode ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

private:
    // The upgrade request is read here and not by Beast's accept, so that handleRequest() can
    // still refuse it or leave it unanswered.
    void readRequest() {
        auto self = this->shared_from_this();
        http::async_read(stream_.next_layer(), buffer_, request_, [self](const ErrorCode& ec, std::size_t) {
            if (ec) return;
            self->handleRequest();
        });
    }

    void handleRequest() {
        const auto mode = server_.handshakeMode();
        auto self = this->shared_from_this();
        if (mode == ScriptedWsServer::Handshake::stall) {
            server_.keep(self);
            return;
        }
        // A plain HTTP request that asks for no upgrade gets the 403 too, even in accept mode.
        if (mode == ScriptedWsServer::Handshake::refuse || !ws::is_upgrade(request_)) {
            // async_write keeps only a reference to the response, so the handler shares its
            // ownership until the write is over.
            auto response = std::make_shared<http::response<http::string_body>>(http::status::forbidden, 11);
            response->set(http::field::content_type, "text/plain");
            response->body() = "refused\n";
            // Derives Content-Length from the body, so it has to come after the body is set.
            response->prepare_payload();
            http::async_write(stream_.next_layer(), *response, [self, response](const ErrorCode&, std::size_t) {
                self->abandon();
            });
            return;
        }
        // Raises Beast's limit to 1 GiB (1073741824 bytes); a longer message fails the read and
        // ends the connection.
        stream_.read_message_max(std::size_t{1} << 30);
        stream_.async_accept(request_, [self](const ErrorCode& ec) {
            if (ec) return;
            // Must come before the first read: record() answers through current, which opened()
            // sets.
            self->server_.opened(self);
            self->readNext();
        });
    }

    void readNext() {
        auto self = this->shared_from_this();
        stream_.async_read(messages_, [self](const ErrorCode& ec, std::size_t) {
            if (ec) {
                std::optional<std::uint16_t> code;
                // Only a closing handshake carries a code; after a cut connection it stays empty.
                if (ec == ws::error::closed) code = self->stream_.reason().code;
                self->ended_ = true;
                self->server_.ended(self.get(), code);
                return;
            }
            std::string text = beast::buffers_to_string(self->messages_.data());
            // Reads append to messages_, so without this the next message would begin with this
            // one's bytes.
            self->messages_.consume(self->messages_.size());
            // got_text() speaks of the message just read, so it is asked before the next read
            // starts.
            self->server_.record(!self->stream_.got_text(), std::move(text));
            self->readNext();
        });
    }

    // Starts the front item unless one is in progress, since Beast allows one write at a time. The
    // item stays in the queue until its handler runs because the write buffers point into it;
    // push_back on a deque leaves references to existing elements valid.
    void writeNext() {
        if (writing_ || queue_.empty() || ended_) return;
        writing_ = true;
        auto self = this->shared_from_this();
        Outgoing& out = queue_.front();
        // The default for the byte count lets the same handler serve async_close, which reports
        // only an error. After an error the remaining items are dropped.
        auto done = [self](const ErrorCode& ec, std::size_t = 0) {
            self->writing_ = false;
            if (ec) {
                self->queue_.clear();
                return;
            }
            self->queue_.pop_front();
            self->writeNext();
        };
        switch (out.kind) {
            case Outgoing::text:
            case Outgoing::binary:
                // A setting of the stream that lasts until changed, so it is set anew for each
                // message.
                stream_.binary(out.kind == Outgoing::binary);
                if (out.fragmentSize == 0 || out.data.size() <= out.fragmentSize) {
                    stream_.async_write(asio::buffer(out.data), done);
                } else {
                    writeFragments(0);
                }
                return;
            case Outgoing::close:
                stream_.async_close(ws::close_reason(static_cast<ws::close_code>(out.code), out.data), [done](const ErrorCode& ec) { done(ec); });
                return;
            // Takes its turn in the queue, so messages sent before the drop are written first. No
            // write is pending here, hence writing_ is reset at once.
            case Outgoing::drop:
                abandon();
                queue_.clear();
                writing_ = false;
                return;
            case Outgoing::raw: {
                ErrorCode ignored;
                // Without this the kernel could hold back small pieces and join them, undoing the
                // gap between writes.
                beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ignored);
                writeRawPiece(0);
                return;
            }
            case Outgoing::dropMidMessage: {
                // A text frame announcing `announced` bytes.
                std::string frame = frameHeader(true, 1, out.announced);
                frame += std::string(out.data.size(), 'x');
                // The frame moves into the queued item so that its bytes outlive this call while
                // the write runs.
                out.data = std::move(frame);
                asio::async_write(stream_.next_layer(), asio::buffer(out.data),
                                  [self](const ErrorCode&, std::size_t) {
                                      self->abandon();
                                      self->queue_.clear();
                                      self->writing_ = false;
                                  });
                return;
            }
        }
    }

    // Each piece goes out on its own, the gap after it, so that a client
    // reads them apart.
    void writeRawPiece(std::size_t index) {
        auto self = this->shared_from_this();
        Outgoing& out = queue_.front();
        // Also covers an empty list of pieces, which finishes without writing.
        if (index == out.pieces.size()) {
            writing_ = false;
            queue_.pop_front();
            return writeNext();
        }
        // Writes to the layer below the WebSocket stream, so no frame header is added; with TLS
        // the bytes are still encrypted.
        asio::async_write(stream_.next_layer(), asio::buffer(out.pieces[index]),
                          [self, index](const ErrorCode& ec, std::size_t) {
                              if (ec) {
                                  self->writing_ = false;
                                  return self->queue_.clear();
                              }
                              // The item is still at the front, and writing_ stays true during the
                              // gap, so nothing else is written between two pieces.
                              self->timer_.expires_after(self->queue_.front().gap);
                              self->timer_.async_wait([self, index](const ErrorCode&) { self->writeRawPiece(index + 1); });
                          });
    }

    // Sends the front item from offset on, one piece per call. Ten bytes with a fragmentSize of 4
    // go out at offsets 0, 4 and 8 with lengths 4, 4 and 2; the last is recognised by 8 + 2 == 10.
    void writeFragments(std::size_t offset) {
        auto self = this->shared_from_this();
        Outgoing& out = queue_.front();
        const std::size_t n = std::min(out.fragmentSize, out.data.size() - offset);
        const bool last = offset + n == out.data.size();
        // The first argument becomes the FIN bit; Beast itself marks the later pieces as
        // continuation frames.
        stream_.async_write_some(last, asio::buffer(out.data.data() + offset, n),
                                 [self, offset, n, last](const ErrorCode& ec, std::size_t) {
                                     if (ec || last) {
                                         self->writing_ = false;
                                         if (ec) return self->queue_.clear();
                                         self->queue_.pop_front();
                                         return self->writeNext();
                                     }
                                     self->writeFragments(offset + n);
                                 });
    }

    Hub& server_;
    Stream stream_;
    beast::flat_buffer buffer_;
    beast::flat_buffer messages_;
    http::request<http::string_body> request_;
    asio::steady_timer timer_;
    std::deque<Outgoing> queue_;
    // True from the start of an item until its last handler has run, across all its fragments or
    // raw pieces.
    bool writing_ = false;
    // Once set it is never cleared; send() then discards whatever it is given.
    bool ended_ = false;
};

}  // namespace

void ScriptedWsServer::Impl::accept() {
    acceptor.async_accept([self = this](const ErrorCode& ec, tcp::socket socket) {
        // Closing the acceptor completes the pending accept with an error, which ends the chain.
        if (ec) return;
        self->accepted(std::move(socket));
        self->accept();
    });
}

void ScriptedWsServer::Impl::accepted(tcp::socket socket) {
    {
        // Counted before any handshake, so refused and stalled clients show up in
        // tcpConnectionCount() but not in connectionCount().
        std::lock_guard lock(mutex);
        ++tcpConnections;
    }
    std::shared_ptr<ServerConnection> connection;
    if (tls) {
        using Stream = ws::stream<ssl::stream<beast::tcp_stream>>;
        connection = std::make_shared<ServerConnectionOf<Stream>>(*this, beast::tcp_stream(std::move(socket)), *tls);
    } else {
        using Stream = ws::stream<beast::tcp_stream>;
        connection = std::make_shared<ServerConnectionOf<Stream>>(*this, std::move(socket));
    }
    // The local pointer ends with this call; from then on the operation begun by start() keeps the
    // connection alive.
    connection->start();
}

void ScriptedWsServer::Impl::record(bool binary, std::string text) {
    ReceivedMessage m;
    m.binary = binary;
    // Parsed before the text is moved away below. Text that does not parse leaves json null.
    if (auto parsed = platform::json::parse(text)) m.json = parsed.value();
    m.text = std::move(text);
    Responder answer;
    {
        std::lock_guard lock(mutex);
        // Stored before any answer goes out, so a client that has its reply can rely on the
        // request being in received().
        received.push_back(m);
        answer = responder;
    }
    // The responder is a copy called with the mutex released, so it may itself use methods that
    // lock it, such as receivedCount(). The JSON document null counts as unparsed and gets no
    // answer.
    if (answer && !m.json.isNull() && current) {
        for (auto& reply : answer(m.json)) current->send(Outgoing{Outgoing::text, std::move(reply)});
    }
}

ScriptedWsServer::ScriptedWsServer() : ScriptedWsServer(Options{}) {}

ScriptedWsServer::ScriptedWsServer(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->handshake = options.handshake;
    // One file without the other leaves the server plain. A file that cannot be loaded throws
    // here, before there is a thread to join.
    if (!options.certificateFile.empty() && !options.privateKeyFile.empty()) {
        impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(options.certificateFile);
        impl_->tls->use_private_key_file(options.privateKeyFile, ssl::context::pem);
    }
    // Port 0 lets the kernel pick a free one, which port() reads back from the acceptor.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Must precede run(), which returns at once when the io_context has no work.
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

ScriptedWsServer::~ScriptedWsServer() {
    // The cleanup runs on the server thread, the one that uses these objects. stop() makes run()
    // return even with operations pending, so the join below can finish.
    asio::post(impl_->io, [impl = impl_.get()] {
        ErrorCode ignored;
        impl->acceptor.close(ignored);
        if (impl->current) impl->current->abandon();
        impl->current.reset();
        for (auto& c : impl->stalled) c->abandon();
        impl->io.stop();
    });
    impl_->thread.join();
}

std::uint16_t ScriptedWsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string ScriptedWsServer::url(std::string_view scheme, std::string_view path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

// Takes effect for upgrade requests handled from now on; open connections are left alone.
void ScriptedWsServer::setHandshake(Handshake handshake) {
    std::lock_guard lock(impl_->mutex);
    impl_->handshake = handshake;
}

std::size_t ScriptedWsServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handshakes;
}

std::size_t ScriptedWsServer::tcpConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tcpConnections;
}

bool ScriptedWsServer::isConnected() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connected;
}

std::vector<std::uint16_t> ScriptedWsServer::closeCodes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closeCodes;
}

std::vector<ReceivedMessage> ScriptedWsServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::size_t ScriptedWsServer::receivedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received.size();
}

// Indexes given to waitForRequest() start again from 0 after this.
void ScriptedWsServer::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

platform::json::Value ScriptedWsServer::waitForRequest(std::size_t index, std::chrono::milliseconds timeout) {
    // The mutex is free during the wait, as record() needs it to add the message. Messages are
    // only appended, so the index stays valid for the read below unless the list is cleared in
    // between. A message that is not JSON also yields null.
    if (!runMainLoopUntil([&] { return receivedCount() > index; }, timeout)) return {};
    std::lock_guard lock(impl_->mutex);
    return impl_->received[index].json;
}

void ScriptedWsServer::setResponder(Responder responder) {
    std::lock_guard lock(impl_->mutex);
    impl_->responder = std::move(responder);
}

void ScriptedWsServer::sendText(std::string text) { impl_->post(Outgoing{Outgoing::text, std::move(text)}); }

void ScriptedWsServer::sendFragmentedText(std::string text, std::size_t fragmentSize) {
    Outgoing out{Outgoing::text, std::move(text)};
    // 0 would mean unfragmented in Outgoing, so it is raised to one byte per frame.
    out.fragmentSize = fragmentSize == 0 ? 1 : fragmentSize;
    impl_->post(std::move(out));
}

void ScriptedWsServer::sendBinary(std::string bytes) { impl_->post(Outgoing{Outgoing::binary, std::move(bytes)}); }

void ScriptedWsServer::sendJson(const nlohmann::json& document) { sendText(document.dump()); }

void ScriptedWsServer::sendReply(std::string_view id, const nlohmann::json& result) {
    sendText(replyText(id, result));
}

void ScriptedWsServer::sendError(std::string_view id, int code, std::string_view message) {
    sendText(errorText(id, code, message));
}

// Queued like a message, so texts sent earlier still go out before the close frame.
void ScriptedWsServer::closeConnection(std::uint16_t code, std::string reason) {
    Outgoing out{Outgoing::close};
    out.code = code;
    out.data = std::move(reason);
    impl_->post(std::move(out));
}

void ScriptedWsServer::dropConnection() { impl_->post(Outgoing{Outgoing::drop}); }

void ScriptedWsServer::sendRaw(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
    Outgoing out{Outgoing::raw};
    out.pieces = std::move(pieces);
    out.gap = gap;
    impl_->post(std::move(out));
}

void ScriptedWsServer::dropMidMessage(std::size_t announced, std::size_t sent) {
    Outgoing out{Outgoing::dropMidMessage, std::string(sent, 'x')};
    out.announced = announced;
    impl_->post(std::move(out));
}

// frameBytes(true, 1, "hi") gives 0x81, 0x02, 'h', 'i'.
std::string frameBytes(bool final, std::uint8_t opcode, std::string_view payload) {
    return frameHeader(final, opcode, payload.size()) + std::string(payload);
}

std::string replyText(std::string_view id, const nlohmann::json& result) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump();
}

std::string errorText(std::string_view id, int code, std::string_view message) {
    // nlohmann::json turns a list of pairs that start with a string into an object, so error
    // becomes a nested object. The id is written as a JSON string.
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump();
}

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto& loop = platform::mainLoop();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // One last look, since the condition may have come true since the loop tested it.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // A loop that ran out of work counts as stopped, and run_for() would return at once
        // without running new handlers until it is restarted.
        if (loop.stopped()) loop.restart();
        // With no work run_for() comes back immediately with 0; the short sleep keeps this from
        // spinning.
        if (loop.run_for(std::chrono::milliseconds(2)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void runMainLoopFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The extra second lets the condition end the wait and not the time-out: for 200 ms the
    // time-out is 1200 ms.
    runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + std::chrono::seconds(1));
}

}  // namespace testkit
