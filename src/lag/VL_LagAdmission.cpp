/*
 * Keeps lag runs apart under one mutex: a full run raises its count before it waits, so new
 * partial runs are refused while the current ones drain.
 */
#include "lag/VL_LagAdmission.h"

namespace vl {

bool LagRunAdmission::try_begin_partial() {
    std::lock_guard lock(mutex_);
    if (full_waiting_or_running_ > 0) {
        return false;
    }
    ++partial_in_progress_;
    return true;
}

void LagRunAdmission::end_partial() {
    {
        std::lock_guard lock(mutex_);
        --partial_in_progress_;
    }
    changed_.notify_all();
}

void LagRunAdmission::begin_full() {
    std::unique_lock lock(mutex_);
    ++full_waiting_or_running_;
    // The flag is needed beside the count, which a second waiting full run raises too.
    changed_.wait(lock, [this] { return partial_in_progress_ == 0 && !full_in_progress_; });
    full_in_progress_ = true;
}

void LagRunAdmission::end_full() {
    {
        std::lock_guard lock(mutex_);
        full_in_progress_ = false;
        --full_waiting_or_running_;
    }
    changed_.notify_all();
}

bool LagRunAdmission::full_run_pending() const {
    std::lock_guard lock(mutex_);
    return full_waiting_or_running_ > 0;
}

}  // namespace vl
