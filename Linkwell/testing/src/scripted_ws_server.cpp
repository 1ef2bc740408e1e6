/*
 * Defines the scripted server's members and its free helpers as fixed answers that keep no state.
 * The senders and setters take their arguments and return, the counters give 0, and the text, list
 * and JSON queries give empty values. No socket is opened here, so port() is 0 and isConnected()
 * is false whatever was called before.
 */
#include "Linkwell/testing/scripted_ws_server.hpp"

namespace linkwell::testing {
struct ScriptedWsServer::Impl {};
ScriptedWsServer::ScriptedWsServer() : ScriptedWsServer(Options{}) {}
// The default constructor delegates here, so impl_ is set on both ways in. make_shared needs Impl
// complete, hence its definition above.
ScriptedWsServer::ScriptedWsServer(Options) : impl_(std::make_shared<Impl>()) {}
ScriptedWsServer::~ScriptedWsServer() = default;
std::uint16_t ScriptedWsServer::port() const { return 0; }
std::string ScriptedWsServer::url(std::string_view, std::string_view) const { return {}; }
void ScriptedWsServer::setHandshake(Handshake) {}
std::size_t ScriptedWsServer::connectionCount() const { return 0; }
std::size_t ScriptedWsServer::tcpConnectionCount() const { return 0; }
bool ScriptedWsServer::isConnected() const { return false; }
std::vector<std::uint16_t> ScriptedWsServer::closeCodes() const { return {}; }
std::vector<ReceivedMessage> ScriptedWsServer::received() const { return {}; }
std::size_t ScriptedWsServer::receivedCount() const { return 0; }
void ScriptedWsServer::clearReceived() {}
platform::json::Value ScriptedWsServer::waitForRequest(std::size_t, std::chrono::milliseconds) { return {}; }
void ScriptedWsServer::setResponder(Responder) {}
void ScriptedWsServer::sendText(std::string) {}
void ScriptedWsServer::sendFragmentedText(std::string, std::size_t) {}
void ScriptedWsServer::sendBinary(std::string) {}
void ScriptedWsServer::sendJson(const nlohmann::json&) {}
void ScriptedWsServer::sendReply(std::string_view, const nlohmann::json&) {}
void ScriptedWsServer::sendError(std::string_view, int, std::string_view) {}
void ScriptedWsServer::sendNotification(std::string_view, const std::vector<std::string>&) {}
void ScriptedWsServer::closeConnection(std::uint16_t) {}
void ScriptedWsServer::dropConnection() {}
void ScriptedWsServer::dropMidMessage(std::size_t, std::size_t) {}
std::string replyText(std::string_view, const nlohmann::json&) { return {}; }
std::string errorText(std::string_view, int, std::string_view) { return {}; }
// Calls done() exactly once and returns its answer. The time limit is unnamed and plays no part,
// so a condition that is still false gives false at once.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds) { return done(); }
void runMainLoopFor(std::chrono::milliseconds) {}
}  // namespace linkwell::testing
