// Client of one aria2 JSON-RPC endpoint reached over a WebSocket.
//
//     auto client = Linkwell::init("ws://127.0.0.1:6800/jsonrpc", "secret");
//     client->onActives = [](std::optional<std::vector<Aria2Task>> tasks) { ... };
//     client->connect();
//     client->tellActive();
//     platform::mainLoop().run();
//
// Every request goes out as one binary WebSocket message holding a JSON-RPC
// 2.0 envelope whose first parameter is "token:" plus the secret. Replies are
// matched by their "id" alone and handed to the callback slot of their kind;
// a result whose slot is empty is dropped. Callbacks run on the main loop
// (see platform/main_loop.hpp), one at a time; use the client from that
// thread only. A callback may replace or clear its own slot while it runs,
// and may destroy the client: the event in hand then ends there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Linkwell/Aria2GlobalStatus.hpp"
#include "Linkwell/Aria2Method.hpp"
#include "Linkwell/Aria2Speed.hpp"
#include "Linkwell/Aria2Task.hpp"
#include "Linkwell/ConnectionStatus.hpp"
#include "Linkwell/Export.hpp"

namespace platform::json {
class Value;
class View;
}
struct LinkwellTestAccess;

class LINKWELL_EXPORT Linkwell {
public:
    // aria2 option names mapped to text values, e.g. {"dir", "/data"}.
    using OptionSet = std::map<std::string, std::string>;
    using TaskList = std::optional<std::vector<Aria2Task>>;

    // A client for the endpoint URL (ws, wss, http or https) and the RPC
    // secret. Yields nothing when the URL text does not parse. Opens nothing:
    // the status is disconnected and every slot is empty.
    static std::unique_ptr<Linkwell> init(std::string_view url,
                                          std::optional<std::string> secret = std::nullopt);

    Linkwell(const Linkwell&) = delete;
    Linkwell& operator=(const Linkwell&) = delete;
    // Releases the socket and every slot; sends nothing.
    virtual ~Linkwell();

    // Sets the status to connecting, then asks the socket to open. The
    // outcome arrives as the opened or the closed event.
    virtual void connect();
    std::function<void()> onConnect;

    // Asks the socket to close with code 1000. The status changes when the
    // socket reports the close.
    virtual void disconnect();
    std::function<void()> onDisconnect;

    virtual ConnectionStatus status() const;
    // Stores the status and calls onStatusChanged, also when it is unchanged.
    virtual void setStatus(ConnectionStatus status);
    std::function<void()> onStatusChanged;

    // aria2.shutdown, or aria2.forceShutdown when force is true. Its reply
    // reaches no slot; the end shows as the closed event.
    virtual void shutdown(bool force = false);

    // aria2.addUri with one URI or with a URI list (the mirrors of one file).
    virtual void add(const std::string& uri, const std::optional<OptionSet>& options = std::nullopt);
    virtual void add(const std::vector<std::string>& uris,
                     const std::optional<OptionSet>& options = std::nullopt);
    std::function<void(bool ok)> onAddUris;

    // aria2.getUris for a gid: the "uri" texts of the reply.
    virtual void getUris(const std::string& gid);
    std::function<void(std::vector<std::string> uris)> onGetUris;

    // aria2.addTorrent with the bytes of a torrent file.
    virtual void add(std::span<const std::uint8_t> torrent,
                     const std::optional<OptionSet>& options = std::nullopt);
    std::function<void(bool ok)> onAddTorrent;

    // The task lists; absent when the reply carries no result list.
    virtual void tellActive();
    std::function<void(TaskList tasks)> onActives;
    virtual void tellWaiting();  // the first 100
    std::function<void(TaskList tasks)> onWaitings;
    virtual void tellStopped();  // the first 100
    std::function<void(TaskList tasks)> onStoppeds;

    // aria2.getGlobalStat.
    virtual void getGlobalStatus();
    std::function<void(Aria2GlobalStatus status)> onGlobalStatus;

    // aria2.remove; its reply is followed by removeOther for the gid it
    // names. That follow-up waits until aria2 has reported the download's
    // end (so that the event still carries its name), or has answered a
    // request sent after the remove reply without reporting it (a waiting
    // download ends with no event).
    virtual void removeActive(const std::string& gid);
    std::function<void(bool ok)> onRemoveActive;
    // aria2.removeDownloadResult.
    virtual void removeOther(const std::string& gid);
    std::function<void(bool ok)> onRemoveOther;

    // aria2.purgeDownloadResult.
    virtual void clearCompletedErrorRemoved();
    std::function<void(bool ok)> onClearCompletedErrorRemoved;

    virtual void pause(const std::string& gid);
    std::function<void(bool ok)> onPause;
    virtual void pauseAll();
    std::function<void(bool ok)> onPauseAll;

    virtual void unpause(const std::string& gid);
    std::function<void(bool ok)> onUnpause;
    virtual void unpauseAll();
    std::function<void(bool ok)> onUnpauseAll;

    // Removes the task's finished result, then adds each of its files again
    // from the recorded URIs (into its directory when known). Fills
    // onRemoveOtherToRestart with its continuation; onRestart learns the
    // outcome once per file.
    virtual void restart(const Aria2Task& task);
    std::function<void(bool ok)> onRemoveOtherToRestart;
    std::function<void(bool ok)> onRestart;

    // Download events, reported with the download's name. Each is reported
    // under the kind of the event aria2 sent for that download, whatever
    // the order of the replies that bring the names.
    std::function<void(std::string name, std::string dir)> downloadCompleted;
    std::function<void(std::string name)> downloadPaused;
    std::function<void(std::string name)> downloadStarted;
    std::function<void(std::string name)> downloadStopped;
    std::function<void(std::string name)> downloadError;

    // Global download and upload limits in KiB/s (0: unlimited). Both put a
    // forwarder into onChangeGlobalOption that reports to their own slot.
    virtual void globalSpeedLimit(std::int64_t download, std::int64_t upload);
    std::function<void(bool ok)> onGlobalSpeedLimitOK;
    virtual void lowSpeedLimit(std::int64_t download, std::int64_t upload);
    std::function<void(bool ok)> onLowSpeedLimitOK;

    // aria2.changeGlobalOption.
    virtual void change(const OptionSet& globalOption);
    std::function<void(bool ok)> onChangeGlobalOption;

    // Sends one request: "aria2." + the method, with the given id (or the
    // method's name) and the params after the token. A request whose params
    // have no JSON form is dropped.
    void request(Aria2Method method, const std::vector<nlohmann::json>& params);
    void request(Aria2Method method, const std::string& id, const std::vector<nlohmann::json>& params);

private:
    friend struct LinkwellTestAccess;
    class SocketEvents;
    struct Impl;

    Linkwell();

    // The socket's four events.
    void socketOpened();
    void socketClosed(const std::optional<std::string>& error);
    // padded: the text is followed by platform::json::padding readable bytes.
    void textReceived(std::string_view text, bool padded = false);
    void dataReceived(std::span<const std::uint8_t> data);

    void dispatchReply(std::string_view id, const platform::json::Value& reply);
    void notificationReceived(const std::string& method, const platform::json::Value& message);
    void downloadStatusReceived(Aria2Method kind, const platform::json::Value& reply);
    void removeReplied(const platform::json::Value& reply);
    void changeSpeedLimits(std::function<void(bool)> Linkwell::*target, std::int64_t download,
                           std::int64_t upload);

    static TaskList getTasksByJSON(const platform::json::Value& reply);
    static Aria2GlobalStatus getGlobalStatusByJSON(const platform::json::Value& reply);
    static Aria2Task taskFromJSON(const platform::json::View& element);
    static std::string speedToString(std::int64_t kibPerSecond);

    std::unique_ptr<Impl> impl_;
};
