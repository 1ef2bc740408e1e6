#include "platform/timer.hpp"

#include <boost/asio/steady_timer.hpp>

#include "platform/main_loop.hpp"

namespace platform {

struct Timer::State {
    explicit State(boost::asio::io_context& loop) : timer(loop) {}
    boost::asio::steady_timer timer;
    std::chrono::steady_clock::duration interval{};
    std::chrono::steady_clock::time_point due{};
    std::function<void()> action;
    bool repeats = false;
};

std::shared_ptr<Timer> Timer::scheduledTimer(std::chrono::duration<double> interval, std::function<void()> action,
                                             bool repeats) {
    std::shared_ptr<Timer> timer(new Timer());
    timer->state_ = std::make_unique<State>(mainLoop());
    auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
    // Like the platform's timers, a non-positive interval means a very short one.
    timer->state_->interval = std::max(step, std::chrono::steady_clock::duration(std::chrono::microseconds(100)));
    timer->state_->action = std::move(action);
    timer->state_->repeats = repeats;
    timer->state_->due = std::chrono::steady_clock::now() + timer->state_->interval;
    timer->arm();
    return timer;
}

Timer::~Timer() = default;

void Timer::arm() {
    state_->timer.expires_at(state_->due);
    // The pending wait holds the timer: a scheduled timer lives on its own.
    state_->timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (ec || !self->valid_) return;
        if (self->state_->repeats) {
            const auto now = std::chrono::steady_clock::now();
            auto& s = *self->state_;
            s.due += s.interval;
            if (s.due <= now) s.due += s.interval * ((now - s.due) / s.interval + 1);
            self->arm();
        } else {
            self->valid_ = false;
        }
        // Keep the action alive while it runs, even if it invalidates us.
        auto action = self->state_->action;
        if (action) action();
        if (!self->valid_) self->state_->action = nullptr;
    });
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    state_->timer.cancel();
    state_->action = nullptr;
}

}  // namespace platform
