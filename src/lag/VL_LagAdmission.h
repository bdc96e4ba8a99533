#pragma once
// Which lag runs may start. Partial runs (after every stored packet, and the lag chart's
// recalculation to an anchor) may overlap one another but never a full run: while a full run
// waits or runs they are turned away at once. A full run waits until no other run is in
// progress; a second full run waits for the first.
//
// Threads: any. The lock guards only the three counts and is never held during database work,
// console output or a progress report.

#include <condition_variable>
#include <mutex>

namespace vl {

class LagRunAdmission {
public:
    /// Counts a partial run in, unless a full run waits or runs; true when it may start.
    bool try_begin_partial();
    void end_partial();

    /// Counts a full run in as waiting, then blocks until no partial and no other full run is in
    /// progress, and marks it in progress.
    void begin_full();
    void end_full();

    /// A full run is waiting or in progress (for tests and status).
    bool full_run_pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int partial_in_progress_ = 0;
    int full_waiting_or_running_ = 0;
    bool full_in_progress_ = false;
};

/// The admission of a partial run for its scope; `admitted()` says whether it may run.
class PartialRunScope {
public:
    explicit PartialRunScope(LagRunAdmission& admission)
        : admission_(admission), admitted_(admission.try_begin_partial()) {}
    ~PartialRunScope() {
        if (admitted_) {
            admission_.end_partial();
        }
    }
    PartialRunScope(const PartialRunScope&) = delete;
    PartialRunScope& operator=(const PartialRunScope&) = delete;
    bool admitted() const { return admitted_; }

private:
    LagRunAdmission& admission_;
    bool admitted_;
};

/// A full run for its scope: waits in the constructor, counts itself out in the destructor.
class FullRunScope {
public:
    explicit FullRunScope(LagRunAdmission& admission) : admission_(admission) { admission_.begin_full(); }
    ~FullRunScope() { admission_.end_full(); }
    FullRunScope(const FullRunScope&) = delete;
    FullRunScope& operator=(const FullRunScope&) = delete;

private:
    LagRunAdmission& admission_;
};

}  // namespace vl
