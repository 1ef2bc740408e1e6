// A scripted WebSocket server for tests of WebSocket clients.
//
// It listens on 127.0.0.1 on a free port, runs on a thread of its own,
// records every message a client sends (parsed as JSON where it parses) and
// answers only as the test tells it: canned text or binary messages, JSON-RPC
// replies, error replies and notifications, or replies computed by a
// responder for each request. It can close or drop the connection, and
// refuse or stall the opening handshake. One client connection at a time;
// a new one replaces the old.
//
//     testkit::ScriptedWsServer server;
//     auto client = Linkwell::init(server.url());
//     client->connect();
//     testkit::runMainLoopUntil([&] { return server.connectionCount() == 1; });
//     client->tellActive();
//     auto request = server.waitForRequest();   // the parsed envelope
//     server.sendReply("tellActive", nlohmann::json::array());
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace testkit {

using namespace std::chrono_literals;

// One message a client sent.
struct ReceivedMessage {
    bool binary = false;
    std::string text;           // the bytes as sent
    platform::json::Value json; // null when the text is no JSON document
};

class ScriptedWsServer {
public:
    enum class Handshake {
        accept,  // a normal WebSocket server
        refuse,  // answers the upgrade request with HTTP 403
        stall,   // accepts TCP and then never answers
    };

    struct Options {
        Handshake handshake = Handshake::accept;
        // TLS ("wss"/"https") when both are set: PEM files.
        std::string certificateFile;
        std::string privateKeyFile;
    };

    // Answers for one parsed request: each text is sent as one text message.
    using Responder = std::function<std::vector<std::string>(const platform::json::Value& request)>;

    ScriptedWsServer();
    explicit ScriptedWsServer(Options options);
    ~ScriptedWsServer();  // stops the thread and every connection
    ScriptedWsServer(const ScriptedWsServer&) = delete;
    ScriptedWsServer& operator=(const ScriptedWsServer&) = delete;

    std::uint16_t port() const;
    // "<scheme>://127.0.0.1:<port><path>"
    std::string url(std::string_view scheme = "ws", std::string_view path = "/jsonrpc") const;

    void setHandshake(Handshake handshake);
    // Opening handshakes accepted so far, and TCP connections taken so far.
    std::size_t connectionCount() const;
    std::size_t tcpConnectionCount() const;
    // Whether a client connection is open now.
    bool isConnected() const;
    // Close frames received from clients, with their codes.
    std::vector<std::uint16_t> closeCodes() const;

    // Everything clients sent, in order.
    std::vector<ReceivedMessage> received() const;
    std::size_t receivedCount() const;
    void clearReceived();
    // Waits (running the process's main loop meanwhile, so the client makes
    // progress) until message number `index` (0-based) has arrived, and
    // returns its JSON; null on time-out.
    platform::json::Value waitForRequest(std::size_t index = 0, std::chrono::milliseconds timeout = 5s);

    void setResponder(Responder responder);

    void sendText(std::string text);
    // One text message split into frames of at most `fragmentSize` bytes.
    void sendFragmentedText(std::string text, std::size_t fragmentSize);
    void sendBinary(std::string bytes);
    void sendJson(const nlohmann::json& document);
    // {"jsonrpc":"2.0","id":id,"result":result}
    void sendReply(std::string_view id, const nlohmann::json& result);
    // {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}
    void sendError(std::string_view id, int code, std::string_view message);

    // Writes bytes as they are, past the WebSocket layer (frames built by the
    // test, e.g. with frameBytes): each piece in a write of its own, with
    // `gap` after it, so that the client reads them apart.
    void sendRaw(std::vector<std::string> pieces, std::chrono::milliseconds gap = 20ms);

    // Closing handshake from the server's side, with the code and reason.
    void closeConnection(std::uint16_t code = 1000, std::string reason = {});
    // Ends the TCP connection with no close frame.
    void dropConnection();
    // Writes the start of a text frame announcing `announced` bytes, then
    // `sent` of them, then ends the TCP connection.
    void dropMidMessage(std::size_t announced, std::size_t sent);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Builds the JSON texts the helpers above send, for responders.
std::string replyText(std::string_view id, const nlohmann::json& result);
std::string errorText(std::string_view id, int code, std::string_view message);
// One unmasked frame as a server sends it: FIN bit, opcode and payload.
std::string frameBytes(bool final, std::uint8_t opcode, std::string_view payload);

// Runs platform::mainLoop() until `done` holds or the time-out passes;
// returns the last value of `done`.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
// Runs platform::mainLoop() for a while.
void runMainLoopFor(std::chrono::milliseconds duration);

}  // namespace testkit
