#pragma once
// The tests' one wait for a condition that is on its way: a worker's result, a timer's tick, bytes
// from a client or a child process. Each waits on real time, looking every few milliseconds; the
// limit is only ever reached by a condition that never comes, so it is generous, and a wait is
// never the proof that something does not happen.

#include <chrono>
#include <functional>
#include <thread>

namespace vl::test {

/// How long a condition may take to come: under a sanitizer on a loaded machine, a worker that
/// takes a second in the release build can take more than ten.
inline constexpr std::chrono::milliseconds WAIT_LIMIT{60000};

/// Time between two looks at a condition.
inline constexpr std::chrono::milliseconds WAIT_STEP{5};

namespace detail {

template <class Condition, class Between>
bool poll_until(Condition& condition, std::chrono::milliseconds limit, Between&& between) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(WAIT_STEP);
        between();
    }
    return true;
}

}  // namespace detail

/// True once `condition` holds; false when it still did not after `limit`. For a condition that
/// another thread or process brings about.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = WAIT_LIMIT) {
    return detail::poll_until(condition, limit, [] {});
}

/// The same for a condition that the calling thread helps to bring about: `between` runs after
/// each look that failed (moving a manual clock on, say).
template <class Condition, class Between>
bool wait_until_driving(Condition&& condition, Between&& between, std::chrono::milliseconds limit = WAIT_LIMIT) {
    return detail::poll_until(condition, limit, between);
}

/// The same for a condition that the calling thread's Qt events bring about (timers, queued calls,
/// sockets, windows): between looks it runs them, deferred deletions included.
bool process_events_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = WAIT_LIMIT);

}  // namespace vl::test
