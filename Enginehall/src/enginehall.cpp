#include "Enginehall/Enginehall.hpp"

#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "gate.hpp"
#include "guarded_handle.hpp"
#include "platform/dispatch.hpp"
#include "records.hpp"
#include "text.hpp"

using enginehall_detail::EngineGate;
using enginehall_detail::GuardedHandle;
using enginehall_detail::hexFromBytes;
using enginehall_detail::textFromBytes;

namespace {

constexpr const char* kQueueLabel = "com.brantoly.Tovel.gcd.enginehall";
// Against the ten-second stopWaitBound this allows about 100 checks.
constexpr auto kStopPollInterval = std::chrono::milliseconds(100);

// aria2's process-wide state: initialised by the first bridge and freed for
// good by its stop, so one engine per process life.
enum class ProcessEngine { unused, held, spent };
// Guards gProcessEngine, which moves from unused to held in start and from held to spent in stop,
// and never back.
std::mutex gProcessEngineMutex;
ProcessEngine gProcessEngine = ProcessEngine::unused;

// Runs one library call; a failure value instead of an exception escaping.
template <typename Result, typename Call>
Result guarded(Result failure, Call&& call) {
    // The result is also converted to Result inside the try, so a throw there gives the failure
    // value too. The caller cannot tell a throw from an ordinary failure.
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

}  // namespace

int downloadEventCallback(aria2::Session*, aria2::DownloadEvent event, aria2::A2Gid, void*) {
    std::printf("event is %d\n", static_cast<int>(event));
    // Flushed so that the line shows at once even when standard output is a pipe or a file.
    std::fflush(stdout);
    return 0;
}

// Private to the library, though nested in an exported class.
struct __attribute__((visibility("hidden"))) Enginehall::Impl {
    void start(const std::shared_ptr<Enginehall>& self, const EHOptions& options);
    void runLoop();
    void stop();
    void finalise();
    GuardedHandle* handleFor(const std::string& gid);
    // One engine operation under the gate; `failure` without engine or when
    // the library throws.
    template <typename Result, typename Call>
    Result engineCall(Result failure, Call&& call);
    // One query of the gid's cached handle under the gate; `noHandle`
    // without engine or handle.
    template <typename Result, typename Query>
    Result query(const std::string& gid, Result noHandle, Query&& q);

    std::shared_ptr<platform::dispatch::SerialQueue> aria2Queue;
    aria2::Session* session = nullptr;
    // The cache: gid text as written to the bridge's handle, or to null.
    std::map<std::string, GuardedHandle*> handles;
    // Every handle made, erased entries' included.
    std::vector<std::unique_ptr<GuardedHandle>> madeHandles;

    EngineGate gate;
    bool ownsLibrary = false;
    std::mutex stopMutex;
    bool stopped = false;
    bool loopQueued = false;
    std::shared_future<void> loopReturned;
};

Enginehall::Enginehall() : impl_(std::make_unique<Impl>()) {}

// Defined here because the header only declares EngineGate, and unique_ptr needs the complete type
// to delete it.
Enginehall::~Enginehall() = default;

const std::shared_ptr<platform::dispatch::SerialQueue>& Enginehall::aria2Queue() const noexcept {
    return impl_->aria2Queue;
}

std::shared_ptr<Enginehall> Enginehall::init() { return initWithOptions({}); }

std::shared_ptr<Enginehall> Enginehall::initWithOptions(const EHOptions& options) {
    std::shared_ptr<Enginehall> bridge(new Enginehall());
    bridge->impl_->start(bridge, options);
    return bridge;
}

void Enginehall::Impl::start(const std::shared_ptr<Enginehall>& self, const EHOptions& options) {
    aria2Queue = std::make_shared<platform::dispatch::SerialQueue>(kQueueLabel);
    {
        std::lock_guard lock(gProcessEngineMutex);
        if (gProcessEngine != ProcessEngine::unused) {
            std::fprintf(stderr,
                         gProcessEngine == ProcessEngine::held
                             ? "Enginehall: another bridge holds this process's aria2 engine; this one has no engine\n"
                             : "Enginehall: this process's aria2 engine was stopped and cannot be started again; "
                               "this bridge has no engine\n");
            return;
        }
        gProcessEngine = ProcessEngine::held;
        ownsLibrary = true;
    }
    aria2::libraryInit();

    aria2::SessionConfig config;
    config.keepRunning = true;
    config.downloadEventCallback = downloadEventCallback;
    auto keyVals = EHToKeyVals(options);
    session = guarded<aria2::Session*>(nullptr, [&] { return aria2::sessionNew(keyVals, config); });
    if (!session) {
        return;
    }
    auto returned = std::make_shared<std::promise<void>>();
    loopReturned = returned->get_future().share();
    loopQueued = true;
    // The task's reference keeps the bridge alive until the loop returns.
    aria2Queue->async([self, returned] {
        self->impl_->runLoop();
        returned->set_value();
    });
}

void Enginehall::Impl::runLoop() {
    try {
        gate.runPasses(session);
    } catch (const char* message) {
        std::printf("%s", message);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::printf("aria2 event loop ended: %s\n", e.what());
        std::fflush(stdout);
    } catch (...) {
        std::printf("aria2 event loop ended by an unknown exception\n");
        std::fflush(stdout);
    }
}

void Enginehall::stop() { impl_->stop(); }

void Enginehall::Impl::stop() {
    if (aria2Queue && aria2Queue->isCurrent()) {
        std::fprintf(stderr, "Enginehall: stop must not be called on the engine queue; nothing done\n");
        return;
    }
    std::lock_guard once(stopMutex);
    if (stopped) {
        return;
    }
    stopped = true;

    if (loopQueued) {
        auto loopDone = [&] {
            return loopReturned.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        // Pauses what is active now. Called again at each check, so that a
        // download the engine starts from its waiting queue meanwhile is
        // paused too instead of running to its end.
        auto pauseActive = [&] {
            EngineGate::Turn turn(gate);
            guarded(0, [&] {
                for (auto gid : aria2::getActiveDownload(session)) {
                    aria2::pauseDownload(session, gid, false);
                }
                return 0;
            });
        };
        auto activeCount = [&] {
            EngineGate::Turn turn(gate);
            return guarded(0, [&] { return aria2::getGlobalStat(session).numActive; });
        };
        if (!loopDone()) {
            pauseActive();
            const auto deadline = std::chrono::steady_clock::now() + stopWaitBound;
            while (!loopDone() && activeCount() > 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kStopPollInterval);
                pauseActive();
            }
            EngineGate::Turn turn(gate);
            aria2::shutdown(session, false);
        }
        loopReturned.wait();
        finalise();
    }
    if (ownsLibrary) {
        aria2::libraryDeinit();
        std::lock_guard lock(gProcessEngineMutex);
        gProcessEngine = ProcessEngine::spent;
    }
}

void Enginehall::Impl::finalise() {
    EngineGate::Turn turn(gate);
    // aria2's handles share ownership of their downloads' records; they go
    // before the engine they came from. The bridge's own handles of cached
    // entries stay, emptied, for as long as their entries; the others go.
    for (auto& handle : madeHandles) {
        handle->release();
    }
    std::set<const GuardedHandle*> cached;
    for (const auto& [gid, handle] : handles) {
        cached.insert(handle);
    }
    std::erase_if(madeHandles, [&](const auto& handle) { return cached.count(handle.get()) == 0; });
    guarded(0, [&] { return aria2::sessionFinal(session); });
    session = nullptr;
}

int Enginehall::shutdownByforce(bool force) {
    EngineGate::Turn turn(impl_->gate);
    if (!impl_->session) {
        return -1;
    }
    return guarded(-1, [&] { return aria2::shutdown(impl_->session, force); });
}

// ---- engine operations ----

namespace {

// Needs both a zero return code and a real gid: code 0 with gid 0 still gives null.
std::optional<std::string> gidResult(int rc, aria2::A2Gid gid) {
    if (rc != 0 || aria2::isNull(gid)) {
        return std::nullopt;
    }
    return GidToEH(gid);
}

}  // namespace

template <typename Result, typename Call>
Result Enginehall::Impl::engineCall(Result failure, Call&& call) {
    EngineGate::Turn turn(gate);
    if (!session) {
        return failure;
    }
    return guarded<Result>(std::move(failure), std::forward<Call>(call));
}

std::optional<std::string> Enginehall::addUri(const std::vector<std::string>& uris, const EHOptions& options) {
    return impl_->engineCall(std::optional<std::string>(), [&] {
        aria2::A2Gid gid = 0;
        int rc = aria2::addUri(impl_->session, &gid, EHToUris(uris), EHToKeyVals(options), -1);
        return gidResult(rc, gid);
    });
}

std::optional<std::vector<std::string>> Enginehall::addMetalink(const std::string& path, const EHOptions& options) {
    return impl_->engineCall(std::optional<std::vector<std::string>>(), [&]() -> std::optional<std::vector<std::string>> {
        std::vector<aria2::A2Gid> gids;
        if (aria2::addMetalink(impl_->session, &gids, path, EHToKeyVals(options), -1) != 0) {
            return std::nullopt;
        }
        return GidsToEH(gids);
    });
}

std::optional<std::string> Enginehall::addTorrent(const std::string& path, const EHOptions& options) {
    return impl_->engineCall(std::optional<std::string>(), [&] {
        aria2::A2Gid gid = 0;
        int rc = aria2::addTorrent(impl_->session, &gid, path, EHToKeyVals(options), -1);
        return gidResult(rc, gid);
    });
}

std::optional<std::string> Enginehall::addTorrent(const std::string& path, const std::vector<std::string>& webSeedUris,
                                                  const EHOptions& options) {
    return impl_->engineCall(std::optional<std::string>(), [&] {
        aria2::A2Gid gid = 0;
        int rc = aria2::addTorrent(impl_->session, &gid, path, EHToUris(webSeedUris), EHToKeyVals(options), -1);
        return gidResult(rc, gid);
    });
}

std::optional<std::vector<std::string>> Enginehall::getActiveDownload() {
    return impl_->engineCall(std::optional<std::vector<std::string>>(),
                      [&] { return GidsToEH(aria2::getActiveDownload(impl_->session)); });
}

int Enginehall::removeTasksByGid(const std::string& gid, bool force) {
    return impl_->engineCall(-1, [&] { return aria2::removeDownload(impl_->session, EHToGid(gid), force); });
}

int Enginehall::pauseTasksByGid(const std::string& gid, bool force) {
    return impl_->engineCall(-1, [&] { return aria2::pauseDownload(impl_->session, EHToGid(gid), force); });
}

int Enginehall::unpauseTasksByGid(const std::string& gid) {
    return impl_->engineCall(-1, [&] { return aria2::unpauseDownload(impl_->session, EHToGid(gid)); });
}

int Enginehall::changeOptionsByGid(const std::string& gid, const EHOptions& newOptions) {
    return impl_->engineCall(-1, [&] { return aria2::changeOption(impl_->session, EHToGid(gid), EHToKeyVals(newOptions)); });
}

std::optional<std::string> Enginehall::getGlobalOptionByName(const std::string& name) {
    return impl_->engineCall(std::optional<std::string>(),
                      [&] { return textFromBytes(aria2::getGlobalOption(impl_->session, name)); });
}

std::optional<EHOptions> Enginehall::getGlobalOptions() {
    return impl_->engineCall(std::optional<EHOptions>(), [&] { return KeyValsToEH(aria2::getGlobalOptions(impl_->session)); });
}

int Enginehall::changeGlobalOptionWithNewOptions(const EHOptions& options) {
    return impl_->engineCall(-1, [&] { return aria2::changeGlobalOption(impl_->session, EHToKeyVals(options)); });
}

std::unique_ptr<EHGlobalStatus> Enginehall::getGlobalStatus() {
    return impl_->engineCall(std::unique_ptr<EHGlobalStatus>(), [&] {
        return std::make_unique<EHGlobalStatus>(enginehall_detail::globalStatusToEH(aria2::getGlobalStat(impl_->session)));
    });
}

int Enginehall::changePosition(const std::string& gid, int to, int mode) {
    return impl_->engineCall(-1, [&] { return aria2::changePosition(impl_->session, EHToGid(gid), to, EHToOffsetMode(mode)); });
}

// ---- handle cache and per-download queries ----

GuardedHandle* Enginehall::Impl::handleFor(const std::string& gid) {
    if (auto it = handles.find(gid); it != handles.end()) {
        return it->second;
    }
    auto* inner =
        guarded<aria2::DownloadHandle*>(nullptr, [&] { return aria2::getDownloadHandle(session, EHToGid(gid)); });
    GuardedHandle* handle = nullptr;
    if (inner) {
        madeHandles.push_back(std::make_unique<GuardedHandle>(gate, inner));
        handle = madeHandles.back().get();
    }
    handles.emplace(gid, handle);
    return handle;
}

aria2::DownloadHandle* Enginehall::getDownloadHandleByGid(const std::string& gid) {
    EngineGate::Turn turn(impl_->gate);
    if (!impl_->session) {
        return nullptr;
    }
    return impl_->handleFor(gid);
}

int Enginehall::deleteDownloadHandleByGid(const std::string& gid) {
    EngineGate::Turn turn(impl_->gate);
    return impl_->handles.erase(gid) == 1 ? 0 : -1;
}

template <typename Result, typename Query>
Result Enginehall::Impl::query(const std::string& gid, Result noHandle, Query&& q) {
    EngineGate::Turn turn(gate);
    if (!session) {
        return noHandle;
    }
    auto* handle = handleFor(gid);
    if (!handle) {
        return noHandle;
    }
    return guarded<Result>(std::move(noHandle), [&]() -> Result { return q(handle->inner()); });
}

int Enginehall::getSatusByGid(const std::string& gid) {
    return impl_->query(gid, -1, [](aria2::DownloadHandle& h) { return DownloadStatusToEH(h.getStatus()); });
}

std::int64_t Enginehall::getTotalLengthByGid(const std::string& gid) {
    return impl_->query<std::int64_t>(gid, -1, [](aria2::DownloadHandle& h) { return h.getTotalLength(); });
}

std::int64_t Enginehall::getCompletedLengthByGid(const std::string& gid) {
    return impl_->query<std::int64_t>(gid, -1, [](aria2::DownloadHandle& h) { return h.getCompletedLength(); });
}

std::int64_t Enginehall::getUploadLengthByGid(const std::string& gid) {
    return impl_->query<std::int64_t>(gid, -1, [](aria2::DownloadHandle& h) { return h.getUploadLength(); });
}

std::optional<std::string> Enginehall::getBitfieldByGid(const std::string& gid) {
    return impl_->query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return hexFromBytes(h.getBitfield()); });
}

int Enginehall::getDownloadSpeedByGid(const std::string& gid) {
    return impl_->query(gid, -1, [](aria2::DownloadHandle& h) { return h.getDownloadSpeed(); });
}

int Enginehall::getUploadSpeedByGid(const std::string& gid) {
    return impl_->query(gid, -1, [](aria2::DownloadHandle& h) { return h.getUploadSpeed(); });
}

std::optional<std::string> Enginehall::getInfoHashByGid(const std::string& gid) {
    return impl_->query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return hexFromBytes(h.getInfoHash()); });
}

std::uint64_t Enginehall::getPieceLengthByGid(const std::string& gid) {
    return impl_->query<std::uint64_t>(gid, 0, [](aria2::DownloadHandle& h) { return h.getPieceLength(); });
}

int Enginehall::getNumberOfPiecesByGid(const std::string& gid) {
    return impl_->query(gid, -1, [](aria2::DownloadHandle& h) { return h.getNumPieces(); });
}

int Enginehall::getConnectionsByGid(const std::string& gid) {
    return impl_->query(gid, -1, [](aria2::DownloadHandle& h) { return h.getConnections(); });
}

int Enginehall::getErrorCodeByGid(const std::string& gid) {
    return impl_->query(gid, -1, [](aria2::DownloadHandle& h) { return h.getErrorCode(); });
}

std::optional<std::vector<std::string>> Enginehall::getFollowedByGid(const std::string& gid) {
    return impl_->query<std::optional<std::vector<std::string>>>(
        gid, std::nullopt, [](aria2::DownloadHandle& h) { return GidsToEH(h.getFollowedBy()); });
}

std::optional<std::string> Enginehall::getFollowingByGid(const std::string& gid) {
    return impl_->query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return GidToEH(h.getFollowing()); });
}

std::optional<std::string> Enginehall::getBelongsToGid(const std::string& gid) {
    return impl_->query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return GidToEH(h.getBelongsTo()); });
}

std::optional<std::vector<EHFileData>> Enginehall::getFilesByGid(const std::string& gid) {
    return impl_->query<std::optional<std::vector<EHFileData>>>(gid, std::nullopt, [](aria2::DownloadHandle& h) {
        std::vector<EHFileData> files;
        for (auto& file : h.getFiles()) {
            files.push_back(FileDataToEH(std::move(file)));
        }
        return files;
    });
}

int Enginehall::getNumberOfFilesByGid(const std::string& gid) {
    return impl_->query(gid, -1, [](aria2::DownloadHandle& h) { return h.getNumFiles(); });
}

std::unique_ptr<EHFileData> Enginehall::getFileByIndex(int index, const std::string& gid) {
    return impl_->query<std::unique_ptr<EHFileData>>(gid, nullptr, [index](aria2::DownloadHandle& h) {
        if (index < 1 || index > h.getNumFiles()) {
            return std::unique_ptr<EHFileData>();
        }
        return std::make_unique<EHFileData>(FileDataToEH(h.getFile(index)));
    });
}

std::unique_ptr<EHBtMetaInfoData> Enginehall::getBtMetaInfoByGid(const std::string& gid) {
    return impl_->query<std::unique_ptr<EHBtMetaInfoData>>(gid, nullptr, [](aria2::DownloadHandle& h) {
        return std::make_unique<EHBtMetaInfoData>(enginehall_detail::btMetaInfoToEH(h.getBtMetaInfo()));
    });
}

std::optional<std::string> Enginehall::getOptionByName(const std::string& name, const std::string& gid) {
    return impl_->query<std::optional<std::string>>(gid, std::nullopt,
                                             [&name](aria2::DownloadHandle& h) { return textFromBytes(h.getOption(name)); });
}

std::optional<EHOptions> Enginehall::getOptionsByGid(const std::string& gid) {
    return impl_->query<std::optional<EHOptions>>(gid, std::nullopt,
                                           [](aria2::DownloadHandle& h) { return KeyValsToEH(h.getOptions()); });
}
