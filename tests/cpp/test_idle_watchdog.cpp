// Timing of the relay daemon's idle watchdog on a simulated clock: when the
// close is handed over after library activity, and that stop, the option and
// a wake-up from the sleep behave.
#include <chrono>
#include <thread>
#include <vector>

#include <doctest/doctest.h>

#include "tavrin/orbane/idle_watchdog.hpp"

namespace {

struct FakeClock {
    using rep = long long;
    using period = std::milli;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<FakeClock>;
    static constexpr bool is_steady = true;
};

FakeClock::time_point at(long long seconds) { return FakeClock::time_point(std::chrono::seconds(seconds)); }
long long seconds_of(FakeClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

struct Outcome {
    long long close_at = -1;  // -1: no close
    int closes = 0;
    int sleeps = 0;
};

// Runs the watchdog from time 0; `activity` are the seconds of library
// activity, applied while the watchdog sleeps; `stop_after_sleeps` stops it.
Outcome simulate(bool enabled, const std::vector<long long>& activity, int stop_after_sleeps = -1) {
    tavrin::orbane::IdleWatchdog<FakeClock> watchdog(at(0));
    long long now = 0;
    std::size_t next = 0;
    Outcome outcome;
    watchdog.run(
        enabled, [&] { return at(now); },
        [&](std::chrono::seconds step) {
            const long long until = now + step.count();
            for (; next < activity.size() && activity[next] <= until; ++next) watchdog.touch(at(activity[next]));
            now = until;
            if (++outcome.sleeps == stop_after_sleeps) watchdog.stop();
        },
        [&] {
            outcome.close_at = now;
            ++outcome.closes;
        });
    return outcome;
}

}  // namespace

TEST_CASE("the close comes 600 to 630 s after the last activity") {
    struct Case {
        std::vector<long long> activity;
        long long close_at;
    };
    const std::vector<Case> cases = {
        {{}, 600},                // no library client ever came
        {{10}, 630},              // 620 s after the last activity
        {{30}, 630},              // exactly 600 s
        {{590}, 1200},            //
        {{600}, 1200},            // stamped just before the look at 600
        {{100, 400, 700, 1000}, 1620},
        {{5, 605, 1205, 1805}, 2430},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        CAPTURE(i);
        const Case& c = cases[i];
        const long long last = c.activity.empty() ? 0 : c.activity.back();
        const Outcome o = simulate(true, c.activity);
        CHECK(o.close_at == c.close_at);
        CHECK(o.closes == 1);
        CHECK(o.close_at - last >= 600);
        CHECK(o.close_at - last <= 630);
    }
}

TEST_CASE("without the option the watchdog ends at once") {
    const Outcome o = simulate(false, {});
    CHECK(o.closes == 0);
    CHECK(o.sleeps == 0);
}

TEST_CASE("a stop ends the watchdog without a close") {
    const Outcome o = simulate(true, {}, 3);
    CHECK(o.closes == 0);
    CHECK(o.sleeps == 3);
}

TEST_CASE("stopped before the first look: no close even when idle") {
    tavrin::orbane::IdleWatchdog<FakeClock> watchdog(at(0));
    watchdog.stop();
    int closes = 0;
    watchdog.run(true, [] { return at(10000); }, [](std::chrono::seconds) {}, [&] { ++closes; });
    CHECK(closes == 0);
}

TEST_CASE("touch stores the time; idle from 600 s on") {
    tavrin::orbane::IdleWatchdog<FakeClock> watchdog(at(0));
    watchdog.touch(at(42));
    CHECK(seconds_of(watchdog.last_activity()) == 42);
    CHECK(!watchdog.idle_at(at(641)));
    CHECK(watchdog.idle_at(at(642)));
}

TEST_CASE("on the real clock a stop wakes the watchdog from its sleep") {
    tavrin::orbane::IdleWatchdog<> watchdog(std::chrono::steady_clock::now());
    bool closed = false;
    std::thread thread([&] { watchdog.run(true, [&] { closed = true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watchdog.stop();
    thread.join();
    CHECK_MESSAGE(!closed, "no close after a stop");
}
