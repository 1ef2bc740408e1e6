// The client object: envelope, operations, socket events and reply dispatch.
#include "Linkwell/Linkwell.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "PathParts.hpp"
#include "platform/json.hpp"
#include "platform/websocket.hpp"

using linkwell_detail::lastPathPart;
using platform::json::Node;
using platform::json::Value;
using platform::json::View;

namespace {

// Ids of requests whose replies must not reach the slot of the plain operation. None equals a case
// name, so dispatchReply fails to find a method for them and compares them at its end.
const char* const downloadStatusId = "aria2.tellStatus.downloadStatus";
const char* const restartRemoveId = "aria2.remove.restart";
const char* const restartAddId = "aria2.restart";

// A callback held on the heap, so that the slot and a running call share
// one callable: state that it keeps between calls stays with it.
template <typename R, typename... A>
struct SharedCallback {
    // Copying the wrapper copies only this pointer, so every copy runs the same callable.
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
    const Shared* shared = slot.template target<Shared>();
    if (shared == nullptr) {
        slot = Shared{std::make_shared<std::function<R(A...)>>(std::move(slot))};
        shared = slot.template target<Shared>();
    }
    const Shared running = *shared;
    running(std::forward<Args>(args)...);
}

// Standard Base64 with "=" padding, in lines of 64 characters joined by CR LF.
std::string base64Lines(std::span<const std::uint8_t> data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters per three bytes, plus two for each 48 bytes, which fill one line of 64. The
    // 8 extra cover the last, partial group.
    out.reserve(data.size() / 3 * 4 + data.size() / 48 * 2 + 8);
    std::size_t lineLength = 0;
    auto put = [&](char c) {
        // The break goes in before the 65th character, not after the 64th, so the text never ends
        // in one: 48 bytes give 64 characters, while 49 give 64, CR LF and 4 more.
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
        // One or two bytes are left. Missing bits count as zero and missing characters become "=":
        // the single byte 0x4D gives "TQ==", and 0x4D 0x61 gives "TWE=".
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

// The kinds after which aria2 holds a download only as a finished result.
bool endsDownload(Aria2Method kind) {
    return kind == Aria2Method::onDownloadStop || kind == Aria2Method::onDownloadComplete ||
           kind == Aria2Method::onBtDownloadComplete || kind == Aria2Method::onDownloadError;
}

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

struct Linkwell::Impl {
    // A status request of the download-event flow, awaiting its reply.
    struct StatusRequest {
        std::string gid;
        Aria2Method kind;
    };

    std::unique_ptr<platform::websocket::WebSocket> socket;
    std::unique_ptr<SocketEvents> events;
    // "token:" and the secret as a JSON string; none when the secret is not
    // UTF-8, and then no request can be sent.
    std::optional<std::string> token;
    // The request being written, kept for its capacity.
    std::string requestText;
    // For each method, the start of a request whose id is the method's
    // name, up to its first parameter (the token): built once.
    std::array<std::string, Aria2Method::caseCount> envelopeStarts;
    ConnectionStatus status = ConnectionStatus::disconnected;
    std::function<void(const Value& reply)> getDownloadStatus;
    // In sending order.
    std::deque<StatusRequest> statusRequests;
    // Removed downloads whose result is not yet removed: aria2 forgets a
    // download with its result, so a status request that reaches it after
    // the removeDownloadResult would find nothing.
    struct HeldRemoval {
        std::string gid;
        // Replies still to come before one answers a request sent after the
        // removal was confirmed: once aria2 has answered such a request
        // without telling of the download's end, no such event is coming.
        std::uint64_t repliesLeft;
    };
    std::vector<HeldRemoval> heldRemovals;
    // Requests sent and replies received on this connection. aria2 answers
    // a connection's requests one by one, in order.
    bool open = false;
    std::uint64_t requestsSent = 0;
    std::uint64_t repliesReceived = 0;
    // Expires when the client is destroyed: a handler that calls a slot
    // checks it before doing more, since a callback may drop the client.
    std::shared_ptr<char> lifetime = std::make_shared<char>();

    // The kind of the notification whose status request `reply` answers;
    // that request is answered then. A reply carries its download's gid;
    // one that does not (an error, a refusal) is tied only when every
    // request awaiting a reply is for the same download, so that it never
    // takes another download's kind.
    std::optional<Aria2Method> tieStatusReply(const Value& reply) {
        auto match = statusRequests.end();
        if (const auto gid = reply["result"]["gid"].optionalString()) {
            match = std::find_if(statusRequests.begin(), statusRequests.end(),
                                 [&](const StatusRequest& r) { return r.gid == *gid; });
        } else if (!statusRequests.empty() &&
                   std::all_of(statusRequests.begin(), statusRequests.end(),
                               [&](const StatusRequest& r) { return r.gid == statusRequests.front().gid; })) {
            match = statusRequests.begin();
        }
        if (match == statusRequests.end()) return std::nullopt;
        const Aria2Method kind = match->kind;
        statusRequests.erase(match);
        return kind;
    }

    bool awaitsEndingStatus(const std::string& gid) const {
        return std::any_of(statusRequests.begin(), statusRequests.end(),
                           [&](const StatusRequest& r) { return r.gid == gid && endsDownload(r.kind); });
    }

    void hold(std::string gid) {
        const std::uint64_t unanswered = requestsSent > repliesReceived ? requestsSent - repliesReceived : 0;
        heldRemovals.push_back({std::move(gid), unanswered + 1});
    }

    // Takes the removals held for `gid`, or, without one, counts a reply
    // and takes those it was the last to wait for.
    std::vector<std::string> takeRemovals(const std::optional<std::string>& gid) {
        if (!gid) ++repliesReceived;
        std::vector<std::string> taken;
        std::erase_if(heldRemovals, [&](HeldRemoval& held) {
            if (gid ? held.gid != *gid : --held.repliesLeft > 0) return false;
            taken.push_back(held.gid);
            return true;
        });
        return taken;
    }

    // The envelope, as writePretty writes {"id", "jsonrpc", "method",
    // "params": [token, params...]}; nothing is sent when the id or a param
    // has no JSON form.
    void send(Aria2Method method, std::string_view id, const std::vector<Node>& params) {
        if (!token) return;
        std::string& text = requestText;
        const bool named = id == method.rawValue();
        std::string& known = envelopeStarts[static_cast<Aria2Method::Case>(method)];
        if (named && !known.empty()) {
            text = known;
        } else {
            text = "{\n  \"id\": ";
            if (!platform::json::appendString(text, id)) return;
            text += ",\n  \"jsonrpc\": \"2.0\",\n  \"method\": \"aria2.";
            text += method.rawValue();
            text += "\",\n  \"params\": [\n    ";
            text += *token;
            if (named) known = text;
        }
        for (const Node& p : params) {
            text += ",\n    ";
            if (!platform::json::appendPretty(text, p, 2)) return;
        }
        text += "\n  ]\n}";
        if (open) ++requestsSent;
        socket->sendBinary(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    void connectionChanged(bool isOpen) {
        open = isOpen;
        requestsSent = repliesReceived = 0;
        statusRequests.clear();
        heldRemovals.clear();
    }
};

std::unique_ptr<Linkwell> Linkwell::init(std::string_view url, std::optional<std::string> secret) {
    auto socket = platform::websocket::WebSocket::create(url);
    if (!socket) return nullptr;
    std::unique_ptr<Linkwell> client(new Linkwell());
    client->impl_->socket = std::move(socket);
    if (std::string token; platform::json::appendString(token, "token:" + secret.value_or(""))) {
        client->impl_->token = std::move(token);
    }
    client->impl_->events = std::make_unique<SocketEvents>(*client);
    client->impl_->socket->setDelegate(client->impl_->events.get());
    return client;
}

Linkwell::Linkwell() : impl_(std::make_unique<Impl>()) {}

Linkwell::~Linkwell() {
    if (impl_->socket) impl_->socket->setDelegate(nullptr);
}

// ---- connection and status ----

void Linkwell::connect() {
    const std::weak_ptr<char> alive = impl_->lifetime;
    setStatus(ConnectionStatus::connecting);
    if (alive.expired()) return;
    impl_->socket->open();
}

void Linkwell::disconnect() { impl_->socket->close(1000); }

ConnectionStatus Linkwell::status() const { return impl_->status; }

void Linkwell::setStatus(ConnectionStatus status) {
    impl_->status = status;
    call(onStatusChanged);
}

// ---- requests ----

void Linkwell::request(Aria2Method method, const std::vector<Node>& params) {
    impl_->send(method, method.rawValue(), params);
}

void Linkwell::request(Aria2Method method, const std::string& id, const std::vector<Node>& params) {
    impl_->send(method, id, params);
}

void Linkwell::shutdown(bool force) {
    request(force ? Aria2Method::forceShutdown : Aria2Method::shutdown, {});
}

void Linkwell::add(const std::string& uri, const std::optional<OptionSet>& options) {
    add(std::vector<std::string>{uri}, options);
}

void Linkwell::add(const std::vector<std::string>& uris, const std::optional<OptionSet>& options) {
    // The whole list is one parameter: two mirrors a and b go out as the token, then ["a","b"],
    // then the options if given.
    std::vector<Node> params{Node(uris)};
    if (options) params.push_back(optionsNode(*options));
    request(Aria2Method::addUri, params);
}

void Linkwell::getUris(const std::string& gid) { request(Aria2Method::getUris, {gid}); }

void Linkwell::add(std::span<const std::uint8_t> torrent, const std::optional<OptionSet>& options) {
    std::vector<Node> params{base64Lines(torrent)};
    if (options) {
        // aria2.addTorrent takes a URI list between the torrent and the options. The empty array
        // fills that place so that the options come third.
        params.push_back(Node::array());
        params.push_back(optionsNode(*options));
    }
    request(Aria2Method::addTorrent, params);
}

void Linkwell::tellActive() { request(Aria2Method::tellActive, {}); }
// The two numbers are aria2's offset and count, so entries past the first 100 are not reported.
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
        // Without a gid there is nothing to remove, so the failure is reported at once, before
        // restart returns, and no request is sent.
        call(onRestart, false);
        return;
    }
    request(Aria2Method::removeDownloadResult, restartRemoveId, {*task.gid});
    // The task is captured by copy, since the reply arrives after restart has returned and the
    // caller's task may be gone.
    onRemoveOtherToRestart = [this, task](bool ok) {
        // A refused removal or a task without recorded URIs ends in one false, whatever the number
        // of files.
        if (!ok || !task.uris) {
            call(onRestart, false);
            return;
        }
        const auto dir = task.dirPath();
        // Each file becomes a download of its own, so a task with two files sends two requests and
        // onRestart is called for each reply.
        for (const auto& fileUris : *task.uris) {
            std::vector<Node> params{Node(fileUris)};
            // The double braces make nlohmann build an object with the member "dir" rather than an
            // array of two texts.
            if (dir) params.push_back(Node{{"dir", *dir}});
            request(Aria2Method::addUri, restartAddId, params);
        }
    };
}

std::string Linkwell::speedToString(std::int64_t kibPerSecond) {
    // aria2 reads the suffix K as 1024 bytes, so 512 becomes "512K"; 0 means no limit and needs no
    // unit.
    return kibPerSecond == 0 ? "0" : std::to_string(kibPerSecond) + "K";
}

// Both limit operations send the same two options; the forwarder they leave
// in onChangeGlobalOption decides which slot learns the outcome.
void Linkwell::changeSpeedLimits(std::function<void(bool)> Linkwell::*target, std::int64_t download,
                                 std::int64_t upload) {
    // The target is a pointer to member, so its slot is read when the reply arrives and may be set
    // after the limits were sent. The forwarder stays in place afterwards: a caller of change that
    // wants the outcome must set onChangeGlobalOption again.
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
    impl_->connectionChanged(true);
    const std::weak_ptr<char> alive = impl_->lifetime;
    setStatus(ConnectionStatus::connected);
    if (alive.expired()) return;
    call(onConnect);
}

void Linkwell::socketClosed(const std::optional<std::string>& error) {
    std::cout << "WebSocket disconnected: " << (error ? *error : std::string("nil")) << std::endl;
    // Requests of this connection will not be answered any more.
    impl_->connectionChanged(false);
    const std::weak_ptr<char> alive = impl_->lifetime;
    setStatus(ConnectionStatus::disconnected);
    if (alive.expired()) return;
    call(onDisconnect);
}

void Linkwell::dataReceived(std::span<const std::uint8_t> data) {
    // Replies are read from text messages only; of a binary one just the size is printed.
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
    const auto [idValue, error, method] = View(message).lookup("id", "error", "method");
    // The id, in the document: the message holds it while it is handled.
    const std::optional<std::string_view> id =
        idValue.isString() ? std::optional<std::string_view>(idValue.stringView()) : std::nullopt;
    if (!idValue.isNull()) {
        // aria2 tells of no end of a download that was waiting.
        for (const auto& gid : impl_->takeRemovals(std::nullopt)) removeOther(gid);
    }
    if (const View refusal = error["message"]; refusal.isString() && refusal.stringView() == "Unauthorized") {
        // A refused status request is answered all the same.
        if (id == downloadStatusId) impl_->tieStatusReply(message);
        setStatus(ConnectionStatus::unauthorized);
        return;
    }
    const std::weak_ptr<char> alive = impl_->lifetime;
    setStatus(ConnectionStatus::connected);
    if (alive.expired()) return;
    if (id) {
        dispatchReply(*id, message);
        if (alive.expired()) return;
    }
    if (const auto name = method.optionalString()) notificationReceived(*name, message);
}

void Linkwell::dispatchReply(std::string_view id, const Value& message) {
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
            case Aria2Method::remove: removeReplied(message); return;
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
        call(impl_->getDownloadStatus, message);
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
    // A status reply tied to no request goes under the latest kind.
    impl_->getDownloadStatus = [this, latest](const Value& reply) {
        downloadStatusReceived(impl_->tieStatusReply(reply).value_or(latest), reply);
    };
    for (const View p : View(message)["params"].elements()) {
        std::string gid = p["gid"].stringValue();
        request(Aria2Method::tellStatus, downloadStatusId, {gid});
        // aria2 answers in order: a removal's result can go once the
        // status request of its end is on its way.
        if (endsDownload(latest)) {
            for (const auto& g : impl_->takeRemovals(gid)) removeOther(g);
        }
        impl_->statusRequests.push_back({std::move(gid), latest});
    }
}

void Linkwell::removeReplied(const Value& reply) {
    const std::weak_ptr<char> alive = impl_->lifetime;
    const bool ok = replyOk(reply);
    call(onRemoveActive, ok);
    if (alive.expired()) return;
    std::string gid = reply["result"].stringValue();
    // Held until aria2 tells of the download's end, unless it already has.
    if (ok && !gid.empty() && !impl_->awaitsEndingStatus(gid)) {
        impl_->hold(std::move(gid));
        return;
    }
    removeOther(gid);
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
