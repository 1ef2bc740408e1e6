/*
 * Keeps two counts beside the mutex: a turn raises arrived_ before it locks and served_ before it
 * unlocks, and the loop compares them between passes.
 */
#include "gate.hpp"

namespace enginehall_detail {

EngineGate::Turn::Turn(EngineGate& gate) : gate_(gate) {
    gate_.arrived_.fetch_add(1);
    gate_.wake();
    gate_.mutex_.lock();
}

EngineGate::Turn::~Turn() {
    // Counted under the lock, so the loop cannot check the count and then
    // miss the notification.
    ++gate_.served_;
    gate_.mutex_.unlock();
    gate_.hostsDone_.notify_all();
}

void EngineGate::wake() {
    std::lock_guard lock(wakeMutex_);
    if (wakeTarget_) {
        aria2::wake(wakeTarget_);
    }
}

void EngineGate::setWakeTarget(aria2::Session* session) {
    std::lock_guard lock(wakeMutex_);
    wakeTarget_ = session;
}

void EngineGate::runPasses(aria2::Session* session) {
    setWakeTarget(session);
    // Declared before the lock, so the target is cleared after mutex_ is released, also when a
    // pass throws.
    struct Untarget {
        EngineGate& gate;
        ~Untarget() { gate.setWakeTarget(nullptr); }
    } untarget{*this};
    std::unique_lock lock(mutex_);
    do {
        // The wait frees mutex_ for the turns. With 5 arrived and 3 served, the loop resumes once
        // served_ reaches 5, even if a sixth has arrived since.
        const std::uint64_t arrived = arrived_.load();
        hostsDone_.wait(lock, [&] { return served_ >= arrived; });
    } while (aria2::run(session, aria2::RUN_ONCE) == 1);
}

}  // namespace enginehall_detail
