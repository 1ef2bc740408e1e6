/*
 * Starts child processes and turns their output and exit into notifications, driven by a poll()
 * loop private to each thread. Arming a file handle or launching a task adds a one-shot watch to
 * the calling thread's loop; runOnce() polls the descriptors and calls the ready watches, which
 * post to the default center, and that runs the matching handlers on the same thread. Nothing is
 * delivered unless that thread turns its loop, as waitUntilExit() does. The center is locked for
 * use by several threads; a loop's state has no lock.
 */
#include "platform/process.hpp"
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>

namespace platform::process {

// ---- NotificationCenter ----------------------------------------------------

class NotificationCenter::Registration {
public:
    Registration(std::string noteName, const void* sender, Handler run)
        : name(std::move(noteName)), object(sender), handler(std::move(run)) {}
    const std::string name;
    const void* const object;
    const Handler handler;
};

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<Token> registrations;
};

NotificationCenter::NotificationCenter() : state_(std::make_unique<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string_view name, const void* object,
                                                          Handler handler) {
    auto token = std::make_shared<Registration>(std::string(name), object, std::move(handler));
    std::lock_guard lock(state_->mutex);
    state_->registrations.push_back(token);
    return token;
}

void NotificationCenter::removeObserver(const Token& token) {
    if (!token) return;
    std::lock_guard lock(state_->mutex);
    std::erase(state_->registrations, token);
}

void NotificationCenter::post(const Notification& note) {
    // Copied so that handlers run without the lock: std::mutex is not recursive, and a handler may
    // itself add, remove or post. The copies also keep a registration alive while its own handler
    // removes it.
    std::vector<Token> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& r : state_->registrations)
            if (r->name == note.name && (r->object == nullptr || r->object == note.object)) matching.push_back(r);
    }
    for (const auto& r : matching) {
        bool live;
        {
            std::lock_guard lock(state_->mutex);
            live = std::find(state_->registrations.begin(), state_->registrations.end(), r) !=
                   state_->registrations.end();
        }
        if (live) r->handler(note);  // an earlier handler may have removed it
    }
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations.size();
}

// ---- RunLoop ---------------------------------------------------------------

struct RunLoop::State {
    struct Watch {
        int fd;
        std::weak_ptr<void> alive;
        std::function<void()> ready;
    };
    std::vector<Watch> watches;
    std::deque<std::function<void()>> work;
};

RunLoop::RunLoop() : state_(std::make_unique<State>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::current() {
    thread_local RunLoop loop;
    return loop;
}

void RunLoop::watchReadable(int fd, std::weak_ptr<void> alive, std::function<void()> ready) {
    state_->watches.push_back({fd, std::move(alive), std::move(ready)});
}

void RunLoop::performSoon(std::function<void()> work) { state_->work.push_back(std::move(work)); }

bool RunLoop::runOnce() {
    if (!state_->work.empty()) {
        auto work = std::move(state_->work.front());
        state_->work.pop_front();
        work();
        return true;
    }
    auto& watches = state_->watches;
    // Done before polling: a gone owner may have closed its descriptor, and the number may already
    // belong to something else.
    std::erase_if(watches, [](const State::Watch& w) { return w.alive.expired(); });
    if (watches.empty()) return false;

    std::vector<pollfd> fds;
    fds.reserve(watches.size());
    for (const auto& w : watches) fds.push_back({w.fd, POLLIN, 0});
    int n;
    do {
        n = ::poll(fds.data(), fds.size(), -1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;

    // Take the ready watches out before calling them: a call may add watches.
    std::vector<State::Watch> ready;
    std::vector<State::Watch> waiting;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // POLLNVAL: the descriptor was closed under us; serve it so that the
        // owner sees the end rather than waiting for ever.
        if (fds[i].revents != 0)
            ready.push_back(std::move(watches[i]));
        else
            waiting.push_back(std::move(watches[i]));
    }
    // With descriptors 5, 6 and 7 watched and only 6 ready, 5 and 7 stay watched and 6 is served
    // below. Its owner must arm it again for more.
    watches = std::move(waiting);
    for (auto& w : ready) {
        // Checked again, as an earlier call in this turn may have destroyed the owner.
        if (auto keep = w.alive.lock()) w.ready();
    }
    return true;
}

// ---- FileHandle and Pipe ---------------------------------------------------

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

void FileHandle::waitForDataInBackgroundAndNotify() {
    // Weak, so an armed watch does not keep the handle open. The handle must be owned by a
    // shared_ptr; otherwise this is empty and the watch is dropped uncalled.
    std::weak_ptr<FileHandle> self = weak_from_this();
    RunLoop::current().watchReadable(fd_, self, [self] {
        if (auto handle = self.lock())
            NotificationCenter::defaultCenter().post({std::string(FileHandleDataAvailableNotification), handle.get()});
    });
}

std::string FileHandle::availableData() {
    constexpr int kMinRead = 4096;
    constexpr int kMaxRead = 1 << 20;
    int pending = 0;
    if (::ioctl(fd_, FIONREAD, &pending) < 0) pending = 0;
    // 0 bytes pending give a buffer of 4096, 10000 give 10000, 5000000 give 1048576. The minimum
    // leaves read() room to wait for data or meet the end.
    std::string bytes(static_cast<std::size_t>(std::clamp(pending, kMinRead, kMaxRead)), '\0');
    ssize_t n;
    do {
        n = ::read(fd_, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

Pipe::Pipe() {
    int fds[2];
    // Close-on-exec keeps stray copies of the write end out of other children, which would stop
    // the reader from seeing the end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    reader_ = std::make_shared<FileHandle>(fds[0]);
    writeFd_ = fds[1];
}

Pipe::~Pipe() { closeWriteEnd(); }

void Pipe::closeWriteEnd() noexcept {
    if (writeFd_ >= 0) ::close(writeFd_);
    writeFd_ = -1;
}

// ---- Task ------------------------------------------------------------------

namespace {

// poll() reports a process descriptor readable once the process has exited, so runOnce() can treat
// an exit like pipe data.
int openProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

Task::Task() = default;

Task::~Task() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool Task::launch() {
    if (launched_) {
        errno = EBUSY;
        return false;
    }
    std::vector<std::string> argv{launchPath_};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_ && stdout_->writeDescriptor() >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_->writeDescriptor(), STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = spawn(pid, argv, {.environment = &environment_, .fileActions = &actions});
    posix_spawn_file_actions_destroy(&actions);
    // While this side held the write end, the reader would never see the end. It is closed after a
    // failed start too, so another attempt needs a new pipe.
    if (stdout_) stdout_->closeWriteEnd();
    if (rc != 0) {
        errno = rc;
        return false;
    }
    launched_ = true;
    pid_ = pid;
    // A zombie keeps its pid until it is waited for, so this only fails when
    // the child is gone already (reaped by the kernel because SIGCHLD is
    // ignored, or by another waiter).
    pidfd_ = openProcessDescriptor(pid);
    auto& loop = RunLoop::current();
    // Queued, not called here, so that launch() returns before the termination notification is
    // posted.
    if (pidfd_ < 0)
        loop.performSoon([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) onExit();
        });
    else
        loop.watchReadable(pidfd_, alive_, [this] { onExit(); });
    return true;
}

void Task::onExit() {
    if (pidfd_ >= 0) {
        // Zeroed because waitid() with WNOHANG also returns 0 when it collected nothing; si_pid
        // then stays 0.
        siginfo_t info{};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0 &&
            info.si_pid != 0) {
            // Rebuilds a wait() status: exit code 3 becomes 768 (3 << 8), death by signal 9 stays
            // 9.
            status_ = info.si_code == CLD_EXITED ? W_EXITCODE(info.si_status, 0) : info.si_status;
        }
        ::close(pidfd_);
        pidfd_ = -1;
    }
    // Set before posting, so that handlers find isRunning() false and the status filled in.
    exited_ = true;
    NotificationCenter::defaultCenter().post({std::string(TaskDidTerminateNotification), this});
}

// Other watches and queued work of this thread are served here too. It stops as soon as the exit
// is seen, so output may still be unread in the pipe.
void Task::waitUntilExit() {
    auto& loop = RunLoop::current();
    while (isRunning())
        if (!loop.runOnce()) break;  // nothing left to wait on: launched on another thread
}

}  // namespace platform::process
