#include "lag/VL_LagChartLoads.h"

namespace vl {

std::optional<LagLoadTicket> LagLoadGate::begin(LagLoadKind kind) {
    if (running_ || (recalc_busy_ && kind != LagLoadKind::AfterRecalc)) {
        return std::nullopt;
    }
    // Every full load reads the active database, so it settles an owed reload; an increment
    // does not, since it would merge rows of two databases.
    if (owed_ && kind == LagLoadKind::Periodic) {
        return std::nullopt;
    }
    if (kind != LagLoadKind::Periodic) {
        owed_ = false;
    }
    running_ = LagLoadTicket{kind, database_};
    return running_;
}

bool LagLoadGate::finish(const LagLoadTicket& ticket) {
    running_.reset();
    return ticket.database == database_;
}

void LagLoadGate::database_switched() {
    ++database_;
    owed_ = true;
}

}  // namespace vl
