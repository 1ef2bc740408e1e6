// Feeds arbitrary text to the client's text-message handler with every slot
// set: no crash, no hang, no unbounded memory.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "test_access.hpp"

namespace {

std::size_t sink = 0;

void setEverySlot(Linkwell& c) {
    auto flag = [](bool ok) { sink += ok; };
    auto tasks = [](Linkwell::TaskList t) {
        if (!t) return;
        for (const auto& task : *t) {
            // Every computed value and text, as a caller would read them.
            sink += task.progressString().size() + task.fileSizeString().size() + task.remainingString().size();
            sink += task.dirPath().value_or("").size() + static_cast<std::size_t>(task.remaining() & 1);
            if (task.speed) sink += task.speed->downloadString().size() + task.speed->uploadString().size();
        }
    };
    auto named = [](std::string n) { sink += n.size(); };
    c.onConnect = [] {};
    c.onDisconnect = [] {};
    c.onStatusChanged = [] { ++sink; };
    c.onAddUris = flag;
    c.onGetUris = [](std::vector<std::string> u) { sink += u.size(); };
    c.onAddTorrent = flag;
    c.onActives = tasks;
    c.onWaitings = tasks;
    c.onStoppeds = tasks;
    c.onGlobalStatus = [](Aria2GlobalStatus s) { sink += s.speed->downloadString().size(); };
    c.onRemoveActive = flag;
    c.onRemoveOther = flag;
    c.onClearCompletedErrorRemoved = flag;
    c.onPause = flag;
    c.onPauseAll = flag;
    c.onUnpause = flag;
    c.onUnpauseAll = flag;
    c.onRemoveOtherToRestart = flag;
    c.onRestart = flag;
    c.downloadCompleted = [](std::string n, std::string d) { sink += n.size() + d.size(); };
    c.downloadPaused = named;
    c.downloadStarted = named;
    c.downloadStopped = named;
    c.downloadError = named;
    c.onGlobalSpeedLimitOK = flag;
    c.onLowSpeedLimitOK = flag;
    c.onChangeGlobalOption = flag;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The handler prints a line per message that does not parse.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh client per input: requests go nowhere (it never connects), and
    // nothing carries over between inputs.
    auto client = Linkwell::init("ws://127.0.0.1:1/jsonrpc", "secret");
    setEverySlot(*client);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LinkwellTestAccess::text(*client, text);
    // Again with a restart continuation and a speed-limit forwarder in
    // their slots, as a caller leaves them.
    Aria2Task task = LinkwellTestAccess::task();
    task.gid = "2089b05ecca3d829";
    task.filePath = "/dl/a/file.iso";
    task.uris = std::vector<std::vector<std::string>>{{"http://h/file.iso"}, {}};
    client->restart(task);
    client->globalSpeedLimit(0, 512);
    LinkwellTestAccess::text(*client, text);
    return 0;
}
