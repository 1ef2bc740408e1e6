// A timer on the main loop (platform::mainLoop()).
//
// A scheduled timer keeps itself, and so its action and what that holds,
// alive until it is invalidated (a one-shot timer also after it fired).
// Repeating timers keep their rhythm: each firing is due one interval after
// the previous due time, and firings missed while the loop was busy are
// skipped, not bunched.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    // Schedules a timer on the main loop; the first firing is one interval
    // from now.
    static std::shared_ptr<Timer> scheduledTimer(std::chrono::duration<double> interval,
                                                 std::function<void()> action, bool repeats);
    ~Timer();

    // Stops the timer for good and releases its action.
    void invalidate();
    bool isValid() const noexcept { return valid_; }

    struct State;

private:
    Timer() = default;
    void arm();

    std::unique_ptr<State> state_;
    bool valid_ = true;
};

}  // namespace platform
