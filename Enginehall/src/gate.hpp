// Holds the host's calls into the engine apart from the engine's own loop,
// and from each other, without making a host call wait for the loop.
//
// The loop runs aria2 one pass at a time (aria2::run in its one-pass mode)
// while holding the gate. A host call that wants in counts itself as
// arrived and wakes the engine (aria2::wake): aria2's wait for events ends
// at once and the pass in hand is the last of that run. Between passes the
// loop lets through every host call that had arrived by the end of the pass
// before it takes the gate again, however late those threads get to run; a
// call that arrives meanwhile waits for the next pass, so neither side can
// starve the other and a host call waits for at most one pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>

#include <aria2/aria2.h>

namespace enginehall_detail {

class EngineGate {
public:
    EngineGate() = default;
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

    // Runs aria2's loop of `session` on the calling thread, one pass at a
    // time under the gate, until a pass returns something other than 1.
    // Host calls wake the session while this runs, and only then.
    void runPasses(aria2::Session* session);

private:
    void wake();
    void setWakeTarget(aria2::Session* session);

    std::mutex mutex_;
    std::condition_variable hostsDone_;
    std::atomic<std::uint64_t> arrived_{0};  // host calls that asked for the gate
    std::uint64_t served_ = 0;               // host calls that held it; guarded by mutex_
    // The session whose loop is running, if any; guarded by wakeMutex_ so
    // that no wake reaches a session after its loop has returned.
    std::mutex wakeMutex_;
    aria2::Session* wakeTarget_ = nullptr;
};

}  // namespace enginehall_detail
