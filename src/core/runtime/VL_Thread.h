#pragma once
// Named threads. Every thread of the program is a daemon: nothing keeps the process alive for
// it, and only a few are ever waited for, with a time limit. Each is listed while it runs, for
// crash reports.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vl {

struct ThreadInfo {
    std::string name;
    std::uint64_t native_id = 0;
    bool daemon = true;
    bool alive = true;
};

/// A started thread that can be waited for with a time limit and asked whether it still runs.
class ThreadHandle {
public:
    ThreadHandle() = default;

    /// True while the body runs.
    bool running() const;

    /// Waits at most `seconds` (of the real clock) for the body to end; true when it has ended.
    bool join_for(double seconds) const;

    explicit operator bool() const { return state_ != nullptr; }

    struct State;

private:
    friend ThreadHandle start_thread(std::string name, std::function<void()> body);
    std::shared_ptr<State> state_;
};

/// A one-shot signal between threads: set once, waited for with a time limit.
class Event {
public:
    void set();
    /// Waits at most `seconds` (of the real clock); true when the event is set.
    bool wait_for(double seconds) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_ = false;
};

/// Starts `body` on a new detached thread named `name` (empty: unnamed). A failure escaping the
/// body goes to the uncaught-failure handler.
ThreadHandle start_thread(std::string name, std::function<void()> body);

/// Lists the calling thread under `name` (the main thread registers itself this way).
void register_current_thread(const std::string& name);

/// The threads that are running now, in order of their native id.
std::vector<ThreadInfo> running_threads();

/// The name under which the calling thread is listed (empty when it is not).
std::string current_thread_name();

/// Called with the thread's name and the failure when a body ends by a failure. Set once by the
/// log's crash hooks; until then the failure is logged.
void set_uncaught_thread_failure_handler(std::function<void(const std::string&, std::exception_ptr)> handler);

}  // namespace vl
