// The lag chart host's wheel smoothing and zoom saving.
#include "lag/VL_LagChartPacing.h"
#include "lag/VL_LagChartRows.h"

#include <gtest/gtest.h>

namespace vl {

// One wheel notch is 120 units, so 360 makes three steps, and a positive delta gives a negative
// step. The pan factor is 1, 0.6 and 0.2 at zooms 0, 0.5 and 1. Without a delta one step of -120
// is assumed, and without a zoom 0.5.
TEST(LagChartPacing, WheelPansSlowerWhenZoomedAndZoomsWithShift) {
    EXPECT_DOUBLE_EQ(lag_wheel_step(360.0, false, 0.5).pan, -3 * LAG_MOUSEWHEEL_PAN_STEP * 0.6);
    EXPECT_DOUBLE_EQ(lag_wheel_step(360.0, true, 0.5).zoom, -3 * LAG_MOUSEWHEEL_ZOOM_STEP);
    EXPECT_DOUBLE_EQ(lag_wheel_step(360.0, true, 0.5).pan, 0.0);
    EXPECT_DOUBLE_EQ(lag_wheel_step(-120.0, false, 0.0).pan, LAG_MOUSEWHEEL_PAN_STEP);
    EXPECT_DOUBLE_EQ(lag_wheel_step(-120.0, false, 1.0).pan, LAG_MOUSEWHEEL_PAN_STEP * 0.2);
    EXPECT_DOUBLE_EQ(lag_wheel_step(std::nullopt, false, std::nullopt).pan, LAG_MOUSEWHEEL_PAN_STEP * 0.6);
}

TEST(LagChartPacing, EachTickTakes28PercentUntilTheRestIsDropped) {
    double remaining = 0.1;
    EXPECT_DOUBLE_EQ(take_smoothed_step(remaining), 0.028);
    EXPECT_DOUBLE_EQ(remaining, 0.072);
    int ticks = 1;
    // The exact comparison ends soon only because a small rest is set to 0; shrinking by 28
    // percent alone would not get there.
    while (remaining != 0.0) {
        take_smoothed_step(remaining);
        ++ticks;
    }
    EXPECT_LT(ticks, 20);
}

TEST(LagChartPacing, ZoomIsSavedFromAStepOfFiveTenThousandths) {
    EXPECT_FALSE(lag_zoom_to_save(0.5004, 0.5));
    // A step exactly at the threshold is saved.
    EXPECT_EQ(lag_zoom_to_save(0.5005, 0.5), 0.5005);
    // The zoom is clamped to 1.0 before it is returned for saving.
    EXPECT_EQ(lag_zoom_to_save(1.2, 0.5), 1.0);
}

}  // namespace vl
