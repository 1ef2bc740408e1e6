// The client object: envelope, operations, socket events and reply dispatch.
#include "Linkwell/Linkwell.hpp"

#include <iostream>
#include <memory>
#include <utility>

#include "PathParts.hpp"
#include "platform/json.hpp"
#include "platform/websocket.hpp"

using linkwell_detail::lastPathPart;
using platform::json::Node;
using platform::json::Value;
using platform::json::View;

namespace {

const char* const downloadStatusId = "aria2.tellStatus.downloadStatus";
const char* const restartRemoveId = "aria2.remove.restart";
const char* const restartAddId = "aria2.restart";

// A callback held on the heap, so that the slot and a running call share
// one callable: state that it keeps between calls stays with it.
template <typename R, typename... A>
struct SharedCallback {
    std::shared_ptr<std::function<R(A...)>> callable;
    R operator()(A... args) const { return (*callable)(std::forward<A>(args)...); }
};

// Calls the callback in a slot. The call holds a reference to it, so that
// the callback may replace or clear its own slot while it runs; the slot
// keeps holding the very callback that ran (not a copy of it).
template <typename R, typename... A, typename... Args>
void call(std::function<R(A...)>& slot, Args&&... args) {
    if (!slot) return;
    using Shared = SharedCallback<R, A...>;
    if (slot.template target<Shared>() == nullptr) {
        slot = Shared{std::make_shared<std::function<R(A...)>>(std::move(slot))};
    }
    const Shared running = *slot.template target<Shared>();
    running(std::forward<Args>(args)...);
}

// Standard Base64 with "=" padding, in lines of 64 characters joined by CR LF.
std::string base64Lines(std::span<const std::uint8_t> data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() / 3 * 4 + data.size() / 48 * 2 + 8);
    std::size_t lineLength = 0;
    auto put = [&](char c) {
        if (lineLength == 64) {
            out += "\r\n";
            lineLength = 0;
        }
        out += c;
        ++lineLength;
    };
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        put(alphabet[(n >> 18) & 63]);
        put(alphabet[(n >> 12) & 63]);
        put(alphabet[(n >> 6) & 63]);
        put(alphabet[n & 63]);
    }
    if (const std::size_t rest = data.size() - i) {
        const std::uint32_t n = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
        put(alphabet[(n >> 18) & 63]);
        put(alphabet[(n >> 12) & 63]);
        put(rest == 2 ? alphabet[(n >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

Node optionsNode(const Linkwell::OptionSet& options) {
    Node o = Node::object();
    for (const auto& [name, value] : options) o[name] = value;
    return o;
}

bool replyOk(const View& reply) { return reply["error"].isNull(); }

}  // namespace

// Receives the socket's events for the client. The socket refers to it
// without owning it; the client owns both.
class Linkwell::SocketEvents final : public platform::websocket::Delegate {
public:
    explicit SocketEvents(Linkwell& client) : client_(client) {}
    void webSocketDidOpen() override { client_.socketOpened(); }
    void webSocketDidClose(const std::optional<std::string>& error) override { client_.socketClosed(error); }
    void webSocketDidReceiveText(std::string_view text) override { client_.textReceived(text, true); }
    void webSocketDidReceiveData(std::span<const std::uint8_t> data) override { client_.dataReceived(data); }

private:
    Linkwell& client_;
};

std::unique_ptr<Linkwell> Linkwell::init(std::string_view url, std::optional<std::string> secret) {
    auto socket = platform::websocket::WebSocket::create(url);
    if (!socket) return nullptr;
    std::unique_ptr<Linkwell> client(new Linkwell());
    client->socket_ = std::move(socket);
    if (secret) client->secret_ = std::move(*secret);
    client->events_ = std::make_unique<SocketEvents>(*client);
    client->socket_->setDelegate(client->events_.get());
    return client;
}

Linkwell::~Linkwell() {
    if (socket_) socket_->setDelegate(nullptr);
}

// ---- connection and status ----

void Linkwell::connect() {
    const std::weak_ptr<char> alive = lifetime_;
    setStatus(ConnectionStatus::connecting);
    if (alive.expired()) return;
    socket_->open();
}

void Linkwell::disconnect() { socket_->close(1000); }

ConnectionStatus Linkwell::status() const { return status_; }

void Linkwell::setStatus(ConnectionStatus status) {
    status_ = status;
    call(onStatusChanged);
}

// ---- requests ----

void Linkwell::request(Aria2Method method, const std::vector<Node>& params) {
    request(method, std::string(method.rawValue()), params);
}

void Linkwell::request(Aria2Method method, const std::string& id, const std::vector<Node>& params) {
    Node list = Node::array();
    list.push_back("token:" + secret_);
    for (const auto& p : params) list.push_back(p);
    Node envelope = Node::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id;
    envelope["method"] = "aria2." + std::string(method.rawValue());
    envelope["params"] = std::move(list);
    const auto text = platform::json::writePretty(envelope);
    if (!text) return;  // a param with no JSON form: nothing is sent
    socket_->sendBinary(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

void Linkwell::shutdown(bool force) {
    request(force ? Aria2Method::forceShutdown : Aria2Method::shutdown, {});
}

void Linkwell::add(const std::string& uri, const std::optional<OptionSet>& options) {
    add(std::vector<std::string>{uri}, options);
}

void Linkwell::add(const std::vector<std::string>& uris, const std::optional<OptionSet>& options) {
    std::vector<Node> params{Node(uris)};
    if (options) params.push_back(optionsNode(*options));
    request(Aria2Method::addUri, params);
}

void Linkwell::getUris(const std::string& gid) { request(Aria2Method::getUris, {gid}); }

void Linkwell::add(std::span<const std::uint8_t> torrent, const std::optional<OptionSet>& options) {
    std::vector<Node> params{base64Lines(torrent)};
    if (options) {
        params.push_back(Node::array());
        params.push_back(optionsNode(*options));
    }
    request(Aria2Method::addTorrent, params);
}

void Linkwell::tellActive() { request(Aria2Method::tellActive, {}); }
void Linkwell::tellWaiting() { request(Aria2Method::tellWaiting, {0, 100}); }
void Linkwell::tellStopped() { request(Aria2Method::tellStopped, {0, 100}); }
void Linkwell::getGlobalStatus() { request(Aria2Method::getGlobalStat, {}); }
void Linkwell::removeActive(const std::string& gid) { request(Aria2Method::remove, {gid}); }
void Linkwell::removeOther(const std::string& gid) { request(Aria2Method::removeDownloadResult, {gid}); }
void Linkwell::clearCompletedErrorRemoved() { request(Aria2Method::purgeDownloadResult, {}); }
void Linkwell::pause(const std::string& gid) { request(Aria2Method::pause, {gid}); }
void Linkwell::pauseAll() { request(Aria2Method::pauseAll, {}); }
void Linkwell::unpause(const std::string& gid) { request(Aria2Method::unpause, {gid}); }
void Linkwell::unpauseAll() { request(Aria2Method::unpauseAll, {}); }
void Linkwell::change(const OptionSet& globalOption) {
    request(Aria2Method::changeGlobalOption, {optionsNode(globalOption)});
}

void Linkwell::restart(const Aria2Task& task) {
    if (!task.gid) {
        call(onRestart, false);
        return;
    }
    request(Aria2Method::removeDownloadResult, restartRemoveId, {*task.gid});
    onRemoveOtherToRestart = [this, task](bool ok) {
        if (!ok || !task.uris) {
            call(onRestart, false);
            return;
        }
        const auto dir = task.dirPath();
        for (const auto& fileUris : *task.uris) {
            std::vector<Node> params{Node(fileUris)};
            if (dir) params.push_back(Node{{"dir", *dir}});
            request(Aria2Method::addUri, restartAddId, params);
        }
    };
}

std::string Linkwell::speedToString(std::int64_t kibPerSecond) {
    return kibPerSecond == 0 ? "0" : std::to_string(kibPerSecond) + "K";
}

// Both limit operations send the same two options; the forwarder they leave
// in onChangeGlobalOption decides which slot learns the outcome.
void Linkwell::changeSpeedLimits(std::function<void(bool)> Linkwell::*target, std::int64_t download,
                                 std::int64_t upload) {
    onChangeGlobalOption = [this, target](bool ok) { call(this->*target, ok); };
    change({{"max-overall-download-limit", speedToString(download)},
            {"max-overall-upload-limit", speedToString(upload)}});
}

void Linkwell::globalSpeedLimit(std::int64_t download, std::int64_t upload) {
    changeSpeedLimits(&Linkwell::onGlobalSpeedLimitOK, download, upload);
}

void Linkwell::lowSpeedLimit(std::int64_t download, std::int64_t upload) {
    changeSpeedLimits(&Linkwell::onLowSpeedLimitOK, download, upload);
}

// ---- socket events ----

void Linkwell::socketOpened() {
    std::cout << "WebSocket connected" << std::endl;
    pendingStatusKinds_.clear();
    const std::weak_ptr<char> alive = lifetime_;
    setStatus(ConnectionStatus::connected);
    if (alive.expired()) return;
    call(onConnect);
}

void Linkwell::socketClosed(const std::optional<std::string>& error) {
    std::cout << "WebSocket disconnected: " << (error ? *error : std::string("nil")) << std::endl;
    // Status requests of this connection will not be answered any more.
    pendingStatusKinds_.clear();
    const std::weak_ptr<char> alive = lifetime_;
    setStatus(ConnectionStatus::disconnected);
    if (alive.expired()) return;
    call(onDisconnect);
}

void Linkwell::dataReceived(std::span<const std::uint8_t> data) {
    std::cout << data.size() << " bytes" << std::endl;
}

void Linkwell::textReceived(std::string_view text, bool padded) {
    static_assert(platform::websocket::WebSocket::textPadding >= platform::json::padding);
    const auto parsed = padded ? platform::json::parsePadded(text) : platform::json::parse(text);
    if (!parsed) {
        std::cout << parsed.error() << std::endl;
        return;
    }
    const Value& message = parsed.value();
    const View m = message;
    if (m["error"]["message"].isString() && m["error"]["message"].stringView() == "Unauthorized") {
        setStatus(ConnectionStatus::unauthorized);
        return;
    }
    const std::weak_ptr<char> alive = lifetime_;
    setStatus(ConnectionStatus::connected);
    if (alive.expired()) return;
    if (const auto id = m["id"].optionalString()) {
        dispatchReply(*id, message);
        if (alive.expired()) return;
    }
    if (const auto method = m["method"].optionalString()) notificationReceived(*method, message);
}

void Linkwell::dispatchReply(const std::string& id, const Value& message) {
    const View reply = message;
    if (const auto method = Aria2Method::init(id)) {
        switch (*method) {
            case Aria2Method::getGlobalStat:
                if (onGlobalStatus) call(onGlobalStatus, getGlobalStatusByJSON(message));
                return;
            case Aria2Method::tellActive:
                if (onActives) call(onActives, getTasksByJSON(message));
                return;
            case Aria2Method::tellWaiting:
                if (onWaitings) call(onWaitings, getTasksByJSON(message));
                return;
            case Aria2Method::tellStopped:
                if (onStoppeds) call(onStoppeds, getTasksByJSON(message));
                return;
            case Aria2Method::addUri: call(onAddUris, replyOk(reply)); return;
            case Aria2Method::addTorrent: call(onAddTorrent, replyOk(reply)); return;
            case Aria2Method::getUris:
                if (onGetUris) {
                    std::vector<std::string> uris;
                    const auto result = reply["result"].elements();
                    uris.reserve(result.size());
                    for (const View e : result) uris.emplace_back(e["uri"].stringView());
                    call(onGetUris, std::move(uris));
                }
                return;
            case Aria2Method::changeGlobalOption: call(onChangeGlobalOption, replyOk(reply)); return;
            case Aria2Method::remove: {
                const std::weak_ptr<char> alive = lifetime_;
                call(onRemoveActive, replyOk(reply));
                if (alive.expired()) return;
                removeOther(reply["result"].stringValue());
                return;
            }
            case Aria2Method::removeDownloadResult: call(onRemoveOther, replyOk(reply)); return;
            case Aria2Method::purgeDownloadResult: call(onClearCompletedErrorRemoved, replyOk(reply)); return;
            case Aria2Method::pause: call(onPause, replyOk(reply)); return;
            case Aria2Method::pauseAll: call(onPauseAll, replyOk(reply)); return;
            case Aria2Method::unpause: call(onUnpause, replyOk(reply)); return;
            case Aria2Method::unpauseAll: call(onUnpauseAll, replyOk(reply)); return;
            case Aria2Method::tellStatus:
            case Aria2Method::shutdown:
            case Aria2Method::forceShutdown:
            default:
                // No slot, and the notification names are no reply ids.
                return;
        }
    }
    if (id == downloadStatusId) {
        call(getDownloadStatus, message);
    } else if (id == "aria2.changeGlobalOption.globalSpeedLimit") {
        call(onGlobalSpeedLimitOK, reply["result"].stringView() == "OK");
    } else if (id == "aria2.changeGlobalOption.lowSpeedLimit") {
        call(onLowSpeedLimitOK, reply["result"].stringView() == "OK");
    } else if (id == restartRemoveId) {
        call(onRemoveOtherToRestart, replyOk(reply));
    } else if (id == restartAddId) {
        call(onRestart, replyOk(reply));
    }
}

void Linkwell::notificationReceived(const std::string& method, const Value& message) {
    const auto firstDot = method.find('.');
    if (firstDot == std::string::npos) return;
    const auto secondDot = method.find('.', firstDot + 1);
    const auto second = std::string_view(method).substr(
        firstDot + 1, secondDot == std::string::npos ? std::string::npos : secondDot - firstDot - 1);
    const auto kind = Aria2Method::init(second);
    if (!kind) return;

    const Aria2Method latest = *kind;
    getDownloadStatus = [this, latest](const Value& reply) {
        // Each status reply belongs to the oldest request still unanswered;
        // a reply nobody here asked for goes under the latest notification.
        Aria2Method k = latest;
        if (!pendingStatusKinds_.empty()) {
            k = pendingStatusKinds_.front();
            pendingStatusKinds_.pop_front();
        }
        downloadStatusReceived(k, reply);
    };
    for (const View p : View(message)["params"].elements()) {
        pendingStatusKinds_.push_back(latest);
        request(Aria2Method::tellStatus, downloadStatusId, {p["gid"].stringValue()});
    }
}

void Linkwell::downloadStatusReceived(Aria2Method kind, const Value& reply) {
    const View result = View(reply)["result"];
    std::string name;
    if (const View torrentName = result["bittorrent"]["info"]["name"]; torrentName.isString()) {
        name = torrentName.stringValue();
    } else {
        name = lastPathPart(result["files"][0]["path"].stringView());
    }
    switch (kind) {
        case Aria2Method::onDownloadStart: call(downloadStarted, name); break;
        case Aria2Method::onDownloadPause: call(downloadPaused, name); break;
        case Aria2Method::onDownloadStop: call(downloadStopped, name); break;
        case Aria2Method::onDownloadComplete:
        case Aria2Method::onBtDownloadComplete: call(downloadCompleted, name, result["dir"].stringValue()); break;
        case Aria2Method::onDownloadError: call(downloadError, name); break;
        default: break;
    }
}
