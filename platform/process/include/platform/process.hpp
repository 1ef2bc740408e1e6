// Child processes with a pipe on standard output, notified through a
// per-thread run loop, in the manner of the desktop platform's task, pipe,
// file-handle and notification-center classes:
//
//     auto pipe = std::make_shared<Pipe>();
//     auto task = std::make_shared<Task>();
//     task->setLaunchPath("/bin/sh");
//     task->setArguments({"-c", "echo hi"});
//     task->setStandardOutput(pipe);
//     auto out = pipe->fileHandleForReading();
//     out->waitForDataInBackgroundAndNotify();
//     auto token = NotificationCenter::defaultCenter().addObserver(
//         FileHandleDataAvailableNotification, out.get(), [&](const Notification&) { ... });
//     task->launch();
//     task->waitUntilExit();   // runs this thread's run loop meanwhile
//
// Nothing here starts a thread. Notifications for a file handle or a task are
// posted on the run loop of the thread that armed the handle or launched the
// task, and handlers registered with no queue run on the posting thread.
//
// A child's exit is seen through a process descriptor, so a host that has
// set SIGCHLD to be ignored (its children are then reaped by the kernel)
// still learns of every exit. Children start with every signal at its
// default disposition and nothing blocked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

inline constexpr std::string_view FileHandleDataAvailableNotification =
    "NSFileHandleDataAvailableNotification";
inline constexpr std::string_view TaskDidTerminateNotification = "NSTaskDidTerminateNotification";

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender
};

// Registrations by notification name and sender. Thread-safe.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    class Registration;
    // Opaque registration handle; ends the registration only through
    // removeObserver.
    using Token = std::shared_ptr<Registration>;

    static NotificationCenter& defaultCenter();

    // Registers `handler` for notifications named `name` sent by `object`
    // (any sender when null). The handler runs on the posting thread.
    Token addObserver(std::string_view name, const void* object, Handler handler);
    // Ends a registration; a notification being posted on another thread may
    // still reach it once. Removing twice, or a null token, does nothing.
    void removeObserver(const Token& token);
    // Delivers to every matching registration, on the calling thread.
    void post(const Notification& note);
    // The number of live registrations.
    std::size_t observerCount() const;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One run loop per thread: it watches descriptors for readability and runs
// queued work, all on its own thread.
class RunLoop {
public:
    static RunLoop& current();

    // Calls `ready` once, on this loop's thread, when `fd` is readable or
    // hung up. The watch is dropped without a call once `alive` has expired
    // (the owner of the descriptor is gone).
    void watchReadable(int fd, std::weak_ptr<void> alive, std::function<void()> ready);
    // Runs `work` on the next turn of this loop.
    void performSoon(std::function<void()> work);
    // One turn: runs queued work, or waits for at least one watched
    // descriptor and serves every one that is ready. Returns false when there
    // was nothing to wait for.
    bool runOnce();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A readable descriptor, owned (closed on destruction).
class FileHandle : public std::enable_shared_from_this<FileHandle> {
public:
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Arms one FileHandleDataAvailableNotification, posted with this handle as
    // sender on the calling thread's run loop once data or the end of the
    // input is available.
    void waitForDataInBackgroundAndNotify();
    // The bytes available now (waiting for some when there are none yet);
    // empty at the end of the input or on a read error.
    std::string availableData();

private:
    int fd_;
};

// A new pipe; its write end goes to a child, its read end stays here.
class Pipe {
public:
    // Throws std::system_error when no pipe can be made.
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    std::shared_ptr<FileHandle> fileHandleForReading() const { return reader_; }
    // The write end; -1 once closed.
    int writeDescriptor() const noexcept { return writeFd_; }
    void closeWriteEnd() noexcept;

private:
    std::shared_ptr<FileHandle> reader_;
    int writeFd_ = -1;
};

// One child process. Standard error and input are the host's; standard
// output is a pipe when one is set.
class Task {
public:
    Task();
    ~Task();  // does not stop the child
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void setLaunchPath(std::string path) { launchPath_ = std::move(path); }
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    // The child's complete environment; nothing of the host's is passed on.
    void setEnvironment(std::map<std::string, std::string> environment) { environment_ = std::move(environment); }
    void setStandardOutput(std::shared_ptr<Pipe> pipe) { stdout_ = std::move(pipe); }

    // Starts the child and closes this side's copy of the pipe's write end.
    // False (with errno set) when it cannot be started; a task is launched
    // at most once.
    bool launch();
    // Blocks until the child has exited, running the calling thread's run
    // loop meanwhile. Returns at once when the task never started.
    void waitUntilExit();

    bool isRunning() const noexcept { return launched_ && !exited_; }
    pid_t processIdentifier() const noexcept { return pid_; }
    // The wait status of an exited child, when it could still be collected
    // (not when the kernel or another waiter reaped it first).
    std::optional<int> terminationStatus() const noexcept { return status_; }

private:
    void onExit();

    std::string launchPath_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::string> environment_;
    std::shared_ptr<Pipe> stdout_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool launched_ = false;
    bool exited_ = false;
    std::optional<int> status_;
};

}  // namespace platform::process
