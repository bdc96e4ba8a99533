/*
 * Runs bodies on detached threads and tracks them in two ways: a state shared by handle and thread
 * carries the end signal, and a process-wide list keyed by native thread id holds the names. A
 * started thread lists itself, runs its body, unlists itself and only then signals its end. An
 * exception that escapes the body is caught on that thread and goes to the handler or, without
 * one, to the log.
 */
#include "core/runtime/VL_Thread.h"

#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "platform/VL_CrashHooks.h"
#include "platform/VL_Threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vl {

// Owned jointly by the handles and the thread: a dropped handle must not take the mutex away from
// a thread that has yet to signal its end.
struct ThreadHandle::State {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
};

namespace {

// Never destroyed: detached threads still list and unlist themselves, and may fail, while the
// process's static objects are being destroyed.
Guarded<std::map<std::uint64_t, ThreadInfo>>& g_threads = *new Guarded<std::map<std::uint64_t, ThreadInfo>>();
Guarded<std::function<void(const std::string&, std::exception_ptr)>>& g_uncaught_handler =
    *new Guarded<std::function<void(const std::string&, std::exception_ptr)>>();

/// Keeps the calling thread listed for as long as it lives.
struct Listing {
    // Taken on the constructing thread, so a Listing has to be created by the very thread it
    // lists.
    std::uint64_t id = platform::current_native_thread_id();
    explicit Listing(std::string name, bool daemon) {
        g_threads.with([&](auto& map) { map[id] = ThreadInfo{std::move(name), id, daemon, true}; });
    }
    ~Listing() {
        g_threads.with([&](auto& map) { map.erase(id); });
    }
};

}  // namespace

void Event::set() {
    {
        // Changing the flag under the mutex keeps a waiter from missing the notification between
        // its test of the flag and its going to sleep.
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

bool Event::wait_for(double seconds) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)), [&] { return set_; });
}

bool ThreadHandle::running() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return !state_->done;
}

bool ThreadHandle::join_for(double seconds) const {
    // An empty handle counts as ended: nothing to wait for here, and `running` answers false.
    if (!state_) {
        return true;
    }
    std::unique_lock lock(state_->mutex);
    return state_->done_cv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                    [&] { return state_->done; });
}

ThreadHandle start_thread(std::string name, std::function<void()> body) {
    ThreadHandle handle;
    handle.state_ = std::make_shared<ThreadHandle::State>();
    std::thread([state = handle.state_, name = std::move(name), body = std::move(body)] {
        {
            // This inner block destroys the listing before `done` is set, so after a successful
            // `join_for` the thread is no longer in `running_threads`.
            if (!name.empty()) {
                platform::set_current_thread_name(name);
            }
            // A stack overflow on this thread is still reported by the fatal-fault handler.
            platform::prepare_thread_for_faults();
            const Listing listing(name, true);
            try {
                body();
            } catch (...) {
                const auto handler = g_uncaught_handler.get();
                if (handler) {
                    handler(name, std::current_exception());
                } else {
                    log_exception("uncaught exception in thread '" + name + "'");
                }
            }
        }
        std::lock_guard lock(state->mutex);
        // The objects captured by the body are destroyed only after this signal, so a successful
        // join does not prove that they are gone.
        state->done = true;
        state->done_cv.notify_all();
    }).detach();
    return handle;
}

void register_current_thread(const std::string& name) {
    const auto id = platform::current_native_thread_id();
    // No Listing stands behind this entry, so it stays when the thread ends; a second call from
    // the same thread replaces the name.
    g_threads.with([&](auto& map) { map[id] = ThreadInfo{name, id, false, true}; });
}

std::vector<ThreadInfo> running_threads() {
    return g_threads.with([](const auto& map) {
        std::vector<ThreadInfo> out;
        out.reserve(map.size());
        for (const auto& [id, info] : map) {
            out.push_back(info);
        }
        return out;
    });
}

std::string current_thread_name() {
    const auto id = platform::current_native_thread_id();
    return g_threads.with([&](const auto& map) {
        const auto it = map.find(id);
        return it == map.end() ? std::string() : it->second.name;
    });
}

void set_uncaught_thread_failure_handler(std::function<void(const std::string&, std::exception_ptr)> handler) {
    g_uncaught_handler.set(std::move(handler));
}

}  // namespace vl
