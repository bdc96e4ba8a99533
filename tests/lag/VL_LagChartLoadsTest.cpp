// The lag chart host's loads: one at a time, and a database switch is never lost.
#include "lag/VL_LagChartLoads.h"

#include <gtest/gtest.h>

namespace vl {

// begin hands out a ticket, or nothing when the load may not start, and finish says whether the
// loaded rows may be used. The gate stays closed until the ticket is handed back.
TEST(LagChartLoads, OneLoadAtATimeAndNoneBesideARecalculation) {
    LagLoadGate gate;
    const auto periodic = gate.begin(LagLoadKind::Periodic);
    ASSERT_TRUE(periodic);
    EXPECT_FALSE(gate.begin(LagLoadKind::Manual));
    EXPECT_TRUE(gate.finish(*periodic));

    gate.set_recalc_busy(true);
    EXPECT_FALSE(gate.begin(LagLoadKind::Manual));
    EXPECT_FALSE(gate.begin(LagLoadKind::Periodic));
    // The load that follows a recalculation is let through while the busy flag is still set;
    // otherwise it would be refused like the other two.
    const auto after = gate.begin(LagLoadKind::AfterRecalc);
    ASSERT_TRUE(after);
    EXPECT_TRUE(gate.finish(*after));
}

TEST(LagChartLoads, SwitchDuringALoadDropsItsRowsAndReloadsAfterwards) {
    for (const LagLoadKind kind : {LagLoadKind::Periodic, LagLoadKind::Manual, LagLoadKind::Initial}) {
        LagLoadGate gate;
        const auto earlier = gate.begin(kind);
        ASSERT_TRUE(earlier);
        gate.database_switched();
        // The reload is owed from the switch on, but it cannot start until the running load has
        // finished.
        EXPECT_FALSE(gate.reload_owed_and_free());
        EXPECT_FALSE(gate.finish(*earlier));  // rows of the earlier database
        ASSERT_TRUE(gate.reload_owed_and_free());
        EXPECT_FALSE(gate.begin(LagLoadKind::Periodic));  // no increment onto the old rows
        const auto reload = gate.begin(LagLoadKind::Manual);
        ASSERT_TRUE(reload);
        // Starting a manual load settles the debt, so the host is not told to reload a second
        // time.
        EXPECT_FALSE(gate.reload_owed_and_free());
        EXPECT_TRUE(gate.finish(*reload));
    }
}

TEST(LagChartLoads, SwitchDuringARecalculationReloadsWhenItEnds) {
    LagLoadGate gate;
    gate.set_recalc_busy(true);
    gate.database_switched();
    EXPECT_FALSE(gate.reload_owed_and_free());
    gate.set_recalc_busy(false);
    EXPECT_TRUE(gate.reload_owed_and_free());
}

}  // namespace vl
