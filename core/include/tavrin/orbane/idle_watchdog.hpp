// Idle watchdog of the relay daemon.
//
// Library activity stamps the time; the watchdog thread looks every 30 s and,
// once 600 s have passed since the last stamp, hands the close of the server
// to the loop thread and ends. The daemon therefore ends between 600 and 630 s
// after the last library activity. Choice: a stop wakes the watchdog from its
// sleep at once, so ending the daemon never waits for a 30 s step.
//
// Header-only and free of the networking code; the clock and the sleep are
// parameters so the timing can be checked without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tavrin::orbane {

template <typename Clock = std::chrono::steady_clock>
class IdleWatchdog {
public:
    using time_point = typename Clock::time_point;
    using duration = typename Clock::duration;

    static constexpr std::chrono::seconds limit{600};
    static constexpr std::chrono::seconds step{30};

    explicit IdleWatchdog(time_point start) : last_activity_(start.time_since_epoch().count()) {}

    //! Library activity at `now` (loop thread).
    void touch(time_point now) { last_activity_.store(now.time_since_epoch().count(), std::memory_order_release); }

    time_point last_activity() const {
        return time_point(duration(last_activity_.load(std::memory_order_acquire)));
    }

    bool idle_at(time_point now) const { return now >= last_activity() + limit; }

    //! Ends run() at its next look, waking it from a sleep.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true, std::memory_order_release);
        }
        wake_.notify_all();
    }

    bool stopped() const { return stop_.load(std::memory_order_acquire); }

    //! The watchdog's body. `now()` gives the time, `sleep(step)` waits one
    //! step (it may return early), `close()` is called at most once, when the
    //! limit is reached before a stop. Returns at once when not `enabled`.
    template <typename Now, typename Sleep, typename Close>
    void run(bool enabled, Now&& now, Sleep&& sleep, Close&& close) {
        if (!enabled) return;
        for (;;) {
            if (stopped()) return;
            if (idle_at(now())) {
                close();
                return;
            }
            sleep(step);
        }
    }

    //! run() on the real clock, sleeping until the step ends or stop().
    template <typename Close>
    void run(bool enabled, Close&& close) {
        run(
            enabled, [] { return Clock::now(); },
            [this](std::chrono::seconds span) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, span, [this] { return stopped(); });
            },
            std::forward<Close>(close));
    }

private:
    std::atomic<typename duration::rep> last_activity_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace tavrin::orbane
