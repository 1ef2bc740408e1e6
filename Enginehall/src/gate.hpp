// Holds the host's calls into the engine apart from the engine's own loop,
// and from each other, without making a host call wait out the loop's idle
// poll.
//
// The loop runs aria2 one pass at a time (aria2::run in its one-pass mode)
// while holding the gate. A pass ends by waiting up to a second for socket
// events. A host call that wants in raises the number of waiters and pokes
// an eventfd; aria2's wait on the engine thread (epoll_wait or poll, which
// this library interposes on that thread only) also watches the eventfd, so
// it comes back at once as a wait that saw no events, and the pass ends
// early. Between passes the loop lets every waiting host call through
// before it takes the gate again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <poll.h>
#include <sys/epoll.h>

namespace enginehall_detail {

class EngineGate {
public:
    EngineGate();
    ~EngineGate();
    EngineGate(const EngineGate&) = delete;
    EngineGate& operator=(const EngineGate&) = delete;

    // One host call's hold on the engine.
    class Turn {
    public:
        explicit Turn(EngineGate& gate);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        EngineGate& gate_;
    };

    // Runs pass() on the calling thread, one pass at a time under the gate,
    // until it returns something other than 1. How long the loop lets host
    // calls through before it takes a pass even though more keep coming.
    static constexpr std::chrono::milliseconds maxYield{5};
    template <typename Pass>
    void runPasses(Pass&& pass);

    // aria2's waits on the engine thread come here.
    int epollWait(int epfd, epoll_event* events, int maxEvents, int timeout);
    int poll(pollfd* fds, nfds_t count, int timeout);

private:
    void beginPass();
    void endPass();
    void wake();
    void drain();

    std::mutex mutex_;
    std::condition_variable hostsDone_;
    std::atomic<int> waiters_{0};
    int wakeFd_ = -1;
};

template <typename Pass>
void EngineGate::runPasses(Pass&& pass) {
    std::unique_lock lock(mutex_);
    for (;;) {
        hostsDone_.wait_for(lock, maxYield, [&] { return waiters_.load() == 0; });
        beginPass();
        int rc;
        try {
            rc = pass();
        } catch (...) {
            endPass();
            throw;
        }
        endPass();
        if (rc != 1) {
            return;
        }
    }
}

}  // namespace enginehall_detail
