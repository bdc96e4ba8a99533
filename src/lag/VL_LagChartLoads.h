#pragma once
// Which of the lag chart host's row loads may run, and which results may be applied. At most one
// load runs at a time. A database switch while a load or a recalculation runs is not lost: the
// full reload it asks for is owed and runs once the chart is free, and a result read from the
// earlier database is dropped.
//
// Threads: the UI thread only.

#include <cstdint>
#include <optional>

namespace vl {

enum class LagLoadKind { Initial, Periodic, Manual, AfterRecalc };

/// A running load: its kind and the database it reads.
struct LagLoadTicket {
    LagLoadKind kind = LagLoadKind::Initial;
    std::uint64_t database = 0;
};

class LagLoadGate {
public:
    /// A load may start: none runs and no recalculation is busy (the reload after a full
    /// recalculation is the one load that starts while it is busy).
    std::optional<LagLoadTicket> begin(LagLoadKind kind);
    /// The load of `ticket` has returned; true when its rows belong to the active database.
    bool finish(const LagLoadTicket& ticket);
    void set_recalc_busy(bool busy) { recalc_busy_ = busy; }
    bool loading() const { return running_.has_value(); }
    /// The active database changed; a full reload is owed until one starts.
    void database_switched();
    /// True when the owed reload may start now; the next full load to begin settles it.
    bool reload_owed_and_free() const { return owed_ && !running_ && !recalc_busy_; }

private:
    std::optional<LagLoadTicket> running_;
    std::uint64_t database_ = 0;
    bool owed_ = false;
    bool recalc_busy_ = false;
};

}  // namespace vl
