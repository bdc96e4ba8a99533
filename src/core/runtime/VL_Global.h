#pragma once
// `Global<T>`: one named value of the shared state. Numbers and flags are atomics; texts, lists
// and maps sit under a mutex of their own and are read and replaced whole, so a reader sees
// either the old or the new value. Every global remembers its default, and tests can put them
// all back with `reset_globals_to_defaults`.

#include "core/runtime/VL_Guarded.h"

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace vl {

namespace detail {
/// Registers how to put one global back to its default.
void register_global_reset(std::function<void()> reset);
}  // namespace detail

/// Puts every `Global` back to its default value (tests only; no thread may be using them).
void reset_globals_to_defaults();

namespace detail {
template <class T>
constexpr bool lock_free_atomic() {
    if constexpr (std::is_trivially_copyable_v<T>) {
        return std::atomic<T>::is_always_lock_free;
    } else {
        return false;
    }
}
}  // namespace detail

/// Numbers and flags live in a lock-free atomic; every other type under a mutex.
template <class T>
inline constexpr bool kAtomicGlobal = detail::lock_free_atomic<T>();

namespace detail {
template <class T, bool atomic = kAtomicGlobal<T>>
struct GlobalStorage {
    using type = std::atomic<T>;
};
template <class T>
struct GlobalStorage<T, false> {
    using type = Guarded<T>;
};
}  // namespace detail

template <class T>
class Global {
public:
    explicit Global(T initial) : default_(initial), value_(std::move(initial)) {
        detail::register_global_reset([this] { set(default_); });
    }
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    T get() const {
        if constexpr (kAtomicGlobal<T>) {
            return value_.load(std::memory_order_acquire);
        } else {
            return value_.get();
        }
    }

    void set(T v) {
        if constexpr (kAtomicGlobal<T>) {
            value_.store(v, std::memory_order_release);
        } else {
            value_.set(std::move(v));
        }
    }

    /// Sets the value and returns the one it replaced, in one step (numbers and flags only).
    T exchange(T v) requires kAtomicGlobal<T> { return value_.exchange(v, std::memory_order_acq_rel); }

    /// Runs `fn` with the value under its lock (texts, lists and maps only).
    template <class F>
    decltype(auto) with(F&& fn) requires(!kAtomicGlobal<T>) {
        return value_.with(std::forward<F>(fn));
    }

    const T& default_value() const { return default_; }

private:
    const T default_;
    typename detail::GlobalStorage<T>::type value_;
};

}  // namespace vl
