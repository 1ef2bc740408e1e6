#include "platform/dispatch.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace platform::dispatch {

namespace {
thread_local const std::string* tlCurrentLabel = nullptr;
}  // namespace

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
    std::thread::id threadId;
    std::thread thread;

    void run() {
        tlCurrentLabel = &label;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return closing || !tasks.empty(); });
            if (tasks.empty()) {
                return;  // closing and drained
            }
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // release what the task holds before the next wait
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    std::thread worker([state = state_] { state->run(); });
    state_->threadId = worker.get_id();
    // (the thread's own reference keeps the state alive until it ends)
    // Thread names are limited to 15 bytes; the end of a reverse-DNS label
    // is the part that tells queues apart.
    const std::string& l = state_->label;
    std::string name = l.size() > 15 ? l.substr(l.size() - 15) : l;
    pthread_setname_np(worker.native_handle(), name.c_str());
    state_->thread = std::move(worker);
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
    if (isCurrent()) {
        state_->thread.detach();  // it holds the state and finishes on its own
    } else {
        state_->thread.join();
    }
}

const std::string& SerialQueue::label() const noexcept { return state_->label; }

void SerialQueue::async(std::function<void()> task) {
    // The task may hold the last reference to this queue and run (and drop
    // it) before this call returns; the state stays until then.
    auto state = state_;
    std::lock_guard lock(state->mutex);
    state->tasks.push_back(std::move(task));
    state->wake.notify_one();
}

bool SerialQueue::isCurrent() const noexcept { return std::this_thread::get_id() == state_->threadId; }

std::string currentQueueLabel() { return tlCurrentLabel ? *tlCurrentLabel : std::string(); }

}  // namespace platform::dispatch
