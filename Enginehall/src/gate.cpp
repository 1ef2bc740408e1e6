// Defining poll() below needs its plain declaration, not the fortified one.
#undef _FORTIFY_SOURCE

#include "gate.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace enginehall_detail {

namespace {

using EpollWaitFn = int (*)(int, epoll_event*, int, int);
using PollFn = int (*)(pollfd*, nfds_t, int);

// The gate whose pass runs on this thread, if any.
thread_local EngineGate* tlGate = nullptr;

template <typename Fn>
Fn nextDefinition(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    if (!sym) {
        std::fprintf(stderr, "Enginehall: no %s to forward to\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(sym);
}

EpollWaitFn realEpollWait() {
    static const EpollWaitFn fn = nextDefinition<EpollWaitFn>("epoll_wait");
    return fn;
}

PollFn realPoll() {
    static const PollFn fn = nextDefinition<PollFn>("poll");
    return fn;
}

}  // namespace

EngineGate::EngineGate() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) {
        std::perror("Enginehall: eventfd");
    }
    realEpollWait();
    realPoll();
}

EngineGate::~EngineGate() {
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

EngineGate::Turn::Turn(EngineGate& gate) : gate_(gate) {
    gate_.waiters_.fetch_add(1);
    gate_.wake();
    gate_.mutex_.lock();
}

EngineGate::Turn::~Turn() {
    // Lowered under the lock, so the loop cannot check the count and then
    // miss the notification.
    gate_.waiters_.fetch_sub(1);
    gate_.mutex_.unlock();
    gate_.hostsDone_.notify_all();
}

void EngineGate::beginPass() { tlGate = this; }

void EngineGate::endPass() { tlGate = nullptr; }

void EngineGate::wake() {
    if (wakeFd_ < 0) {
        return;
    }
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) is already a pending wake.
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

void EngineGate::drain() {
    std::uint64_t count;
    [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
}

int EngineGate::epollWait(int epfd, epoll_event* events, int maxEvents, int timeout) {
    if (timeout != 0 && wakeFd_ >= 0 && waiters_.load() == 0) {
        pollfd fds[2] = {{epfd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (realPoll()(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
            drain();
        }
        timeout = 0;  // collect what is ready now, if anything
    } else if (waiters_.load() != 0) {
        timeout = 0;
    }
    return realEpollWait()(epfd, events, maxEvents, timeout);
}

int EngineGate::poll(pollfd* fds, nfds_t count, int timeout) {
    if (timeout != 0 && wakeFd_ >= 0 && waiters_.load() == 0) {
        std::vector<pollfd> all(fds, fds + count);
        all.push_back({wakeFd_, POLLIN, 0});
        int rc = realPoll()(all.data(), all.size(), timeout);
        if (rc < 0) {
            return rc;
        }
        if (all.back().revents & POLLIN) {
            drain();
        }
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = all[i].revents;
            ready += all[i].revents != 0;
        }
        return ready;
    }
    return realPoll()(fds, count, waiters_.load() != 0 ? 0 : timeout);
}

}  // namespace enginehall_detail

// aria2 waits for socket events with epoll_wait (or poll, with the option
// "event-poll" set so). On the engine thread, during a pass, the wait also
// ends when a host call wants the engine; everywhere else these forward
// unchanged.
extern "C" __attribute__((visibility("default"))) int epoll_wait(int epfd, epoll_event* events, int maxEvents,
                                                                 int timeout) {
    if (auto* gate = enginehall_detail::tlGate) {
        return gate->epollWait(epfd, events, maxEvents, timeout);
    }
    return enginehall_detail::realEpollWait()(epfd, events, maxEvents, timeout);
}

extern "C" __attribute__((visibility("default"))) int poll(pollfd* fds, nfds_t count, int timeout) {
    if (auto* gate = enginehall_detail::tlGate) {
        return gate->poll(fds, count, timeout);
    }
    return enginehall_detail::realPoll()(fds, count, timeout);
}
