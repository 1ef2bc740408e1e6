/*
 * Runs the aria2 engine on a serial queue while host threads operate it through one gate. start
 * claims the process's single engine, opens a session and queues runLoop, which drives the session
 * in single passes. Operations go through engineCall and per-download questions through query, and
 * both take a turn at the gate before they look at session_. stop reverses the start: it pauses
 * downloads, asks for a halt, waits for the loop, then frees the handles, the session and the
 * library in that order.
 */
#include "Enginehall/Enginehall.hpp"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "gate.hpp"
#include "platform/dispatch.hpp"
#include "records.hpp"
#include "text.hpp"

using enginehall_detail::EngineGate;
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

// The gate exists before start runs, so a bridge that gets no engine can still take turns and
// answer with failure values.
Enginehall::Enginehall() : gate_(std::make_unique<EngineGate>()) {}

// Defined here because the header only declares EngineGate, and unique_ptr needs the complete type
// to delete it.
Enginehall::~Enginehall() = default;

std::shared_ptr<Enginehall> Enginehall::init() { return initWithOptions({}); }

// start is separate from the constructor because it calls shared_from_this, which needs a
// shared_ptr that already owns the object. The returned pointer is not null even when the bridge
// has no engine; its methods then report failure.
std::shared_ptr<Enginehall> Enginehall::initWithOptions(const EHOptions& options) {
    std::shared_ptr<Enginehall> bridge(new Enginehall());
    bridge->start(options);
    return bridge;
}

void Enginehall::start(const EHOptions& options) {
    // Created before the claim, so aria2Queue() gives a queue and stop can check it even on a
    // refused bridge.
    aria2Queue_ = std::make_shared<platform::dispatch::SerialQueue>(kQueueLabel);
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
        // Claimed under the lock and before libraryInit, so of two bridges starting together one
        // initialises the library and the other is refused. ownsLibrary_ later tells stop which
        // bridge must free it.
        gProcessEngine = ProcessEngine::held;
        ownsLibrary_ = true;
    }
    aria2::libraryInit();

    aria2::SessionConfig config;
    // Keeps the engine going while it has nothing to download, so that a download added later
    // finds a running loop.
    config.keepRunning = true;
    config.downloadEventCallback = downloadEventCallback;
    auto keyVals = EHToKeyVals(options);
    session_ = guarded<aria2::Session*>(nullptr, [&] { return aria2::sessionNew(keyVals, config); });
    // loopQueued_ stays false here while ownsLibrary_ is already true: stop then skips the loop
    // and the session but still frees the library.
    if (!session_) {
        return;
    }
    // A promise can be moved but not copied; holding it through a shared_ptr keeps the queued
    // lambda copyable.
    auto returned = std::make_shared<std::promise<void>>();
    loopReturned_ = returned->get_future().share();
    loopQueued_ = true;
    aria2Queue_->async([self = shared_from_this(), returned] {
        // runLoop lets no exception out, so set_value below is reached however the loop ends, and
        // stop gets its signal.
        self->runLoop();
        returned->set_value();
    });
}

void Enginehall::runLoop() {
    try {
        // RUN_ONCE comes back after a single pass, which lets host calls in between passes. A run
        // to the end would keep them out for as long as the engine lives.
        gate_->runPasses([this] { return aria2::run(session_, aria2::RUN_ONCE); });
    } catch (const char* message) {
        // A thrown string is no std::exception and needs its own handler. It is printed through
        // "%s" so that percent signs in it are not taken as formats.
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

// Waits on the calling thread through the whole wind-down. The order matters: the loop must have
// returned before the session it uses is finalised, and the session must be gone before the
// library is freed.
void Enginehall::stop() {
    // On the engine queue the wait for loopReturned_ below would be a wait for the very loop this
    // call sits in, and would never end.
    if (aria2Queue_ && aria2Queue_->isCurrent()) {
        std::fprintf(stderr, "Enginehall: stop must not be called on the engine queue; nothing done\n");
        return;
    }
    // Held to the end of the method, so a caller arriving during the first stop waits until that
    // one has finished and then finds stopped_ set.
    std::lock_guard once(stopMutex_);
    if (stopped_) {
        return;
    }
    stopped_ = true;

    if (loopQueued_) {
        auto loopDone = [&] {
            // A wait of zero seconds only polls whether the loop has returned.
            return loopReturned_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        // Pauses what is active now. Called again at each check, so that a
        // download the engine starts from its waiting queue meanwhile is
        // paused too instead of running to its end.
        auto pauseActive = [&] {
            // The turn ends with each call of the lambda, so the loop can make passes during the
            // sleeps and carry out the pauses. Holding it across the sleep would keep the active
            // count from falling.
            EngineGate::Turn turn(*gate_);
            guarded(0, [&] {
                for (auto gid : aria2::getActiveDownload(session_)) {
                    aria2::pauseDownload(session_, gid, false);
                }
                return 0;
            });
        };
        auto activeCount = [&] {
            EngineGate::Turn turn(*gate_);
            // If the library throws, the count reads 0 and the waiting ends early; the halt
            // follows all the same.
            return guarded(0, [&] { return aria2::getGlobalStat(session_).numActive; });
        };
        // The loop may have ended already, after shutdownByforce or an exception. Then there is
        // nothing to pause or halt, and only the clean-up remains.
        if (!loopDone()) {
            pauseActive();
            // The steady clock is used because a change of the system time must not stretch or cut
            // the wait.
            const auto deadline = std::chrono::steady_clock::now() + stopWaitBound;
            // If the last download winds down after 250 ms, the checks near 0, 100 and 200 ms
            // still see it, and the one near 300 ms ends the loop.
            while (!loopDone() && activeCount() > 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kStopPollInterval);
                pauseActive();
            }
            // This turn ends with the enclosing block, before the wait below. Kept any longer, it
            // would shut out the passes the loop needs to act on the halt.
            EngineGate::Turn turn(*gate_);
            aria2::shutdown(session_, false);
        }
        loopReturned_.wait();
        finalise();
    }
    // Stands outside the branch above because the library is initialised even when no session
    // could be made. A refused bridge skips it, as the library belongs to another one.
    if (ownsLibrary_) {
        aria2::libraryDeinit();
        std::lock_guard lock(gProcessEngineMutex);
        gProcessEngine = ProcessEngine::spent;
    }
}

// Called by stop once the loop has returned.
void Enginehall::finalise() {
    EngineGate::Turn turn(*gate_);
    // The handles share ownership of their downloads' records; they go
    // before the engine they came from.
    for (auto* handle : madeHandles_) {
        // Goes through madeHandles_ and not handles_, because the cache lacks erased entries and
        // may hold nulls.
        aria2::deleteDownloadHandle(handle);
    }
    madeHandles_.clear();
    handles_.clear();
    guarded(0, [&] { return aria2::sessionFinal(session_); });
    // Cleared under the gate even if sessionFinal throws; later calls see null and return their
    // failure values.
    session_ = nullptr;
}

// Leaves session_ and stopped_ alone, so a later stop still does the full clean-up.
int Enginehall::shutdownByforce(bool force) {
    EngineGate::Turn turn(*gate_);
    if (!session_) {
        return -1;
    }
    return guarded(-1, [&] { return aria2::shutdown(session_, force); });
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
Result Enginehall::engineCall(Result failure, Call&& call) {
    EngineGate::Turn turn(*gate_);
    // Checked after the turn is taken, because finalise clears session_ during its own turn; a
    // check made earlier could be out of date by the time the call runs.
    if (!session_) {
        return failure;
    }
    // The failure value is moved because it may be a unique_ptr, which cannot be copied.
    return guarded<Result>(std::move(failure), std::forward<Call>(call));
}

std::optional<std::string> Enginehall::addUri(const std::vector<std::string>& uris, const EHOptions& options) {
    return engineCall(std::optional<std::string>(), [&] {
        aria2::A2Gid gid = 0;
        // Position -1 puts the download at the end of the waiting queue, as in the other add
        // methods.
        int rc = aria2::addUri(session_, &gid, EHToUris(uris), EHToKeyVals(options), -1);
        return gidResult(rc, gid);
    });
}

// One Metalink file can describe several downloads, hence a list. The lambda names its return type
// because its two returns differ in type.
std::optional<std::vector<std::string>> Enginehall::addMetalink(const std::string& path, const EHOptions& options) {
    return engineCall(std::optional<std::vector<std::string>>(), [&]() -> std::optional<std::vector<std::string>> {
        std::vector<aria2::A2Gid> gids;
        if (aria2::addMetalink(session_, &gids, path, EHToKeyVals(options), -1) != 0) {
            return std::nullopt;
        }
        return GidsToEH(gids);
    });
}

std::optional<std::string> Enginehall::addTorrent(const std::string& path, const EHOptions& options) {
    return engineCall(std::optional<std::string>(), [&] {
        aria2::A2Gid gid = 0;
        int rc = aria2::addTorrent(session_, &gid, path, EHToKeyVals(options), -1);
        return gidResult(rc, gid);
    });
}

// Like the overload above, with extra web seed URIs handed to aria2 beside the torrent's own.
std::optional<std::string> Enginehall::addTorrent(const std::string& path, const std::vector<std::string>& webSeedUris,
                                                  const EHOptions& options) {
    return engineCall(std::optional<std::string>(), [&] {
        aria2::A2Gid gid = 0;
        int rc = aria2::addTorrent(session_, &gid, path, EHToUris(webSeedUris), EHToKeyVals(options), -1);
        return gidResult(rc, gid);
    });
}

// An empty list means that nothing is active; null means that the question failed.
std::optional<std::vector<std::string>> Enginehall::getActiveDownload() {
    return engineCall(std::optional<std::vector<std::string>>(),
                      [&] { return GidsToEH(aria2::getActiveDownload(session_)); });
}

// A malformed gid text reaches aria2 as 0, and the library's return code is passed on. The pause,
// unpause and option methods below work the same way.
int Enginehall::removeTasksByGid(const std::string& gid, bool force) {
    return engineCall(-1, [&] { return aria2::removeDownload(session_, EHToGid(gid), force); });
}

int Enginehall::pauseTasksByGid(const std::string& gid, bool force) {
    return engineCall(-1, [&] { return aria2::pauseDownload(session_, EHToGid(gid), force); });
}

int Enginehall::unpauseTasksByGid(const std::string& gid) {
    return engineCall(-1, [&] { return aria2::unpauseDownload(session_, EHToGid(gid)); });
}

int Enginehall::changeOptionsByGid(const std::string& gid, const EHOptions& newOptions) {
    return engineCall(-1, [&] { return aria2::changeOption(session_, EHToGid(gid), EHToKeyVals(newOptions)); });
}

// Null stands for a missing engine, a throw, or a value that is not valid UTF-8.
std::optional<std::string> Enginehall::getGlobalOptionByName(const std::string& name) {
    return engineCall(std::optional<std::string>(),
                      [&] { return textFromBytes(aria2::getGlobalOption(session_, name)); });
}

std::optional<EHOptions> Enginehall::getGlobalOptions() {
    return engineCall(std::optional<EHOptions>(), [&] { return KeyValsToEH(aria2::getGlobalOptions(session_)); });
}

int Enginehall::changeGlobalOptionWithNewOptions(const EHOptions& options) {
    return engineCall(-1, [&] { return aria2::changeGlobalOption(session_, EHToKeyVals(options)); });
}

// The object is a copy of the numbers at this moment and does not follow the engine afterwards.
std::unique_ptr<EHGlobalStatus> Enginehall::getGlobalStatus() {
    return engineCall(std::unique_ptr<EHGlobalStatus>(), [&] {
        return std::make_unique<EHGlobalStatus>(enginehall_detail::globalStatusToEH(aria2::getGlobalStat(session_)));
    });
}

// An unknown mode counts from the start: position 0 with mode 7 moves the download to the front of
// the queue.
int Enginehall::changePosition(const std::string& gid, int to, int mode) {
    return engineCall(-1, [&] { return aria2::changePosition(session_, EHToGid(gid), to, EHToOffsetMode(mode)); });
}

// ---- handle cache and per-download queries ----

aria2::DownloadHandle* Enginehall::handleFor(const std::string& gid) {
    // The caller must hold a turn and have checked session_. The entry found may be a null stored
    // by an earlier failed lookup.
    if (auto it = handles_.find(gid); it != handles_.end()) {
        return it->second;
    }
    auto* handle = guarded<aria2::DownloadHandle*>(nullptr, [&] { return aria2::getDownloadHandle(session_, EHToGid(gid)); });
    if (handle) {
        // Recorded apart from the cache so that finalise can free the handle after its entry was
        // erased. The same gid written in upper and in lower case makes two handles, and both are
        // listed here.
        madeHandles_.push_back(handle);
    }
    // A null is stored too, so this text keeps giving the failure value until its entry is erased.
    handles_.emplace(gid, handle);
    return handle;
}

// The bridge keeps ownership of the handle and deletes it in finalise, so the host must not delete
// it.
aria2::DownloadHandle* Enginehall::getDownloadHandleByGid(const std::string& gid) {
    EngineGate::Turn turn(*gate_);
    if (!session_) {
        return nullptr;
    }
    return handleFor(gid);
}

// Needs no session check: after stop the cache is empty and the answer is -1. After an erase, the
// next query for the text asks aria2 for a new handle.
int Enginehall::deleteDownloadHandleByGid(const std::string& gid) {
    EngineGate::Turn turn(*gate_);
    return handles_.erase(gid) == 1 ? 0 : -1;
}

// The frame shared by the per-download getters: no engine, no handle and a throwing query all
// return noHandle.
template <typename Result, typename Query>
Result Enginehall::query(const std::string& gid, Result noHandle, Query&& q) {
    EngineGate::Turn turn(*gate_);
    if (!session_) {
        return noHandle;
    }
    auto* handle = handleFor(gid);
    if (!handle) {
        return noHandle;
    }
    // The explicit Result lets a getter return a plain string or vector, which is wrapped into the
    // optional here, still inside the guard.
    return guarded<Result>(std::move(noHandle), [&]() -> Result { return q(*handle); });
}

int Enginehall::getSatusByGid(const std::string& gid) {
    return query(gid, -1, [](aria2::DownloadHandle& h) { return DownloadStatusToEH(h.getStatus()); });
}

std::int64_t Enginehall::getTotalLengthByGid(const std::string& gid) {
    // The type is spelled out because -1 alone would make Result an int, and a length of
    // 3221225472 bytes would not fit.
    return query<std::int64_t>(gid, -1, [](aria2::DownloadHandle& h) { return h.getTotalLength(); });
}

std::int64_t Enginehall::getCompletedLengthByGid(const std::string& gid) {
    return query<std::int64_t>(gid, -1, [](aria2::DownloadHandle& h) { return h.getCompletedLength(); });
}

std::int64_t Enginehall::getUploadLengthByGid(const std::string& gid) {
    return query<std::int64_t>(gid, -1, [](aria2::DownloadHandle& h) { return h.getUploadLength(); });
}

// With eight pieces of which the first and third are present, the byte is 10100000 in binary and
// the text is "a0".
std::optional<std::string> Enginehall::getBitfieldByGid(const std::string& gid) {
    return query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return hexFromBytes(h.getBitfield()); });
}

int Enginehall::getDownloadSpeedByGid(const std::string& gid) {
    return query(gid, -1, [](aria2::DownloadHandle& h) { return h.getDownloadSpeed(); });
}

int Enginehall::getUploadSpeedByGid(const std::string& gid) {
    return query(gid, -1, [](aria2::DownloadHandle& h) { return h.getUploadSpeed(); });
}

std::optional<std::string> Enginehall::getInfoHashByGid(const std::string& gid) {
    return query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return hexFromBytes(h.getInfoHash()); });
}

std::uint64_t Enginehall::getPieceLengthByGid(const std::string& gid) {
    // The result is unsigned, so -1 would turn into 18446744073709551615; 0 marks failure instead.
    return query<std::uint64_t>(gid, 0, [](aria2::DownloadHandle& h) { return h.getPieceLength(); });
}

int Enginehall::getNumberOfPiecesByGid(const std::string& gid) {
    return query(gid, -1, [](aria2::DownloadHandle& h) { return h.getNumPieces(); });
}

int Enginehall::getConnectionsByGid(const std::string& gid) {
    return query(gid, -1, [](aria2::DownloadHandle& h) { return h.getConnections(); });
}

int Enginehall::getErrorCodeByGid(const std::string& gid) {
    return query(gid, -1, [](aria2::DownloadHandle& h) { return h.getErrorCode(); });
}

std::optional<std::vector<std::string>> Enginehall::getFollowedByGid(const std::string& gid) {
    return query<std::optional<std::vector<std::string>>>(
        gid, std::nullopt, [](aria2::DownloadHandle& h) { return GidsToEH(h.getFollowedBy()); });
}

// A gid of 0 from aria2 comes out as 16 zeros, not as null; null is kept for a failed query.
// getBelongsToGid does the same.
std::optional<std::string> Enginehall::getFollowingByGid(const std::string& gid) {
    return query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return GidToEH(h.getFollowing()); });
}

std::optional<std::string> Enginehall::getBelongsToGid(const std::string& gid) {
    return query<std::optional<std::string>>(gid, std::nullopt,
                                             [](aria2::DownloadHandle& h) { return GidToEH(h.getBelongsTo()); });
}

std::optional<std::vector<EHFileData>> Enginehall::getFilesByGid(const std::string& gid) {
    return query<std::optional<std::vector<EHFileData>>>(gid, std::nullopt, [](aria2::DownloadHandle& h) {
        std::vector<EHFileData> files;
        for (auto& file : h.getFiles()) {
            // Moved out of aria2's list, which is not used again, to spare copies of the paths and
            // URI lists.
            files.push_back(FileDataToEH(std::move(file)));
        }
        return files;
    });
}

int Enginehall::getNumberOfFilesByGid(const std::string& gid) {
    return query(gid, -1, [](aria2::DownloadHandle& h) { return h.getNumFiles(); });
}

std::unique_ptr<EHFileData> Enginehall::getFileByIndex(int index, const std::string& gid) {
    return query<std::unique_ptr<EHFileData>>(gid, nullptr, [index](aria2::DownloadHandle& h) {
        // Checked before getFile is asked: with three files, 1 to 3 pass, while 0 and 4 give null.
        if (index < 1 || index > h.getNumFiles()) {
            return std::unique_ptr<EHFileData>();
        }
        return std::make_unique<EHFileData>(FileDataToEH(h.getFile(index)));
    });
}

// A download without BitTorrent data still gives an object, with mode 0; null means that the query
// failed.
std::unique_ptr<EHBtMetaInfoData> Enginehall::getBtMetaInfoByGid(const std::string& gid) {
    return query<std::unique_ptr<EHBtMetaInfoData>>(gid, nullptr, [](aria2::DownloadHandle& h) {
        return std::make_unique<EHBtMetaInfoData>(enginehall_detail::btMetaInfoToEH(h.getBtMetaInfo()));
    });
}

std::optional<std::string> Enginehall::getOptionByName(const std::string& name, const std::string& gid) {
    // Capturing the name by reference is enough, since query runs the lambda before it returns.
    return query<std::optional<std::string>>(gid, std::nullopt,
                                             [&name](aria2::DownloadHandle& h) { return textFromBytes(h.getOption(name)); });
}

std::optional<EHOptions> Enginehall::getOptionsByGid(const std::string& gid) {
    return query<std::optional<EHOptions>>(gid, std::nullopt,
                                           [](aria2::DownloadHandle& h) { return KeyValsToEH(h.getOptions()); });
}
