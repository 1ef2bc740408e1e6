// Serial dispatch queues: each queue runs its tasks one at a time, in the
// order they were queued, on one thread of its own.
//
// It stands in for the desktop platform's serial dispatch queue
// (dispatch_queue_create with no attributes, dispatch_async).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

class SerialQueue {
public:
    // Starts the queue's thread. The label names the queue in diagnostics.
    explicit SerialQueue(std::string label);
    // Runs what is still queued, then ends the thread. When called on the
    // queue's own thread (a task dropped the last reference), the thread is
    // left to finish on its own instead.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept;

    // Queues a task and returns at once.
    void async(std::function<void()> task);

    // True when the calling thread is this queue's thread.
    bool isCurrent() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The label of the queue whose task is running on the calling thread, or
// the empty text when the caller is not on a queue.
std::string currentQueueLabel();

}  // namespace platform::dispatch
