#pragma once
// The door between the operations on a system handle and its close: operations enter while the
// handle is open, a close shuts the door so that none enters after it, wakes those inside (each
// handle type has its own wake-up), and waits until they have left before the handle goes away.
// So a handle is never closed under a running call, nor its number reused by another open.

#include <condition_variable>
#include <mutex>

namespace vl::platform {

class UseGate {
public:
    /// Lets operations in; called once the handle is open.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
    }

    bool is_open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

    /// Shuts the door; false when it was already shut (nothing to close).
    bool shut() {
        std::lock_guard lock(mutex_);
        const bool was_open = open_;
        open_ = false;
        return was_open;
    }

    /// Waits until every operation that entered before `shut` has left.
    void wait_until_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return users_ == 0; });
    }

    /// One operation's passage; false (and nothing to do) when the door is shut.
    class Use {
    public:
        explicit Use(UseGate& gate) : gate_(gate) {
            std::lock_guard lock(gate_.mutex_);
            entered_ = gate_.open_;
            if (entered_) {
                ++gate_.users_;
            }
        }
        ~Use() {
            if (!entered_) {
                return;
            }
            std::lock_guard lock(gate_.mutex_);
            if (--gate_.users_ == 0) {
                gate_.idle_.notify_all();
            }
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        UseGate& gate_;
        bool entered_ = false;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool open_ = false;
    int users_ = 0;
};

}  // namespace vl::platform
