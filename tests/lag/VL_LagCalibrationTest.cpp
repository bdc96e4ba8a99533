// The Lag tab's calibration rules: one edited entry gives the rate and its bottoms-up views, and
// picked or remote bottoms-up values give the rates.
#include "lag/VL_LagCalibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl {

namespace {

LagCalibrationInput at_hole(double hole, double spm = 0.0, bool source = true, bool sync = false) {
    LagCalibrationInput in;
    in.hole = hole;
    in.spm = spm;
    in.stroke_source = source;
    in.sync_on = sync || !source;
    in.ft_per_min = 268.5;
    in.ft_per_stroke = 2.353;
    return in;
}

std::string text(const LagCalibrationChange& c, LagEntry e) {
    return c.text(e).value_or("<none>");
}

}  // namespace

TEST(LagCalibration, AnEditedEntryGivesTheOtherValues) {
    struct Case {
        const char* what;
        LagEntry source;
        std::string typed;
        LagEntry shown;
        std::string expected;
    };
    const Case cases[] = {
        {"minutes give the rate", LagEntry::BottomsUpMin, "30", LagEntry::FtPerMin, "100.0"},
        {"the rate gives the minutes", LagEntry::FtPerMin, " 250 ", LagEntry::BottomsUpMin, "12.0"},
        {"strokes give ft/stroke", LagEntry::BottomsUpStrokes, "1500", LagEntry::FtPerStroke, "2.0"},
        {"strokes give stroke minutes", LagEntry::BottomsUpStrokes, "1500", LagEntry::SblBottomsUpMin, "15.0"},
        {"stroke minutes give ft/stroke", LagEntry::SblBottomsUpMin, "15", LagEntry::FtPerStroke, "2.0"},
        {"stroke minutes give strokes", LagEntry::SblBottomsUpMin, "15", LagEntry::BottomsUpStrokes, "1500.0"},
        {"ft/stroke gives strokes", LagEntry::FtPerStroke, "2.5", LagEntry::BottomsUpStrokes, "1200.0"},
    };
    for (const Case& c : cases) {
        LagCalibrationInput in = at_hole(3000.0, 100.0);
        in.texts[static_cast<std::size_t>(c.source)] = c.typed;
        in.source = c.source;
        EXPECT_EQ(text(derive_lag_calibration(in), c.shown), c.expected) << c.what;
    }

    // Minutes 30 at 3000 ft: both globals follow.
    LagCalibrationInput in = at_hole(3000.0);
    in.texts[0] = "30";
    in.source = LagEntry::BottomsUpMin;
    const LagCalibrationChange c = derive_lag_calibration(in);
    EXPECT_EQ(c.bottoms_up_minutes, 30.0);
    EXPECT_EQ(c.ft_per_min, 100.0);
}

TEST(LagCalibration, BadTextNoHoleOrNoStrokeSourceChangeNothing) {
    for (const std::string bad : {"abc", "0", "-5", "nan", "1e999", ""}) {
        LagCalibrationInput in = at_hole(3000.0, 100.0);
        in.texts[static_cast<std::size_t>(LagEntry::BottomsUpMin)] = bad;
        in.source = LagEntry::BottomsUpMin;
        const LagCalibrationChange c = derive_lag_calibration(in);
        EXPECT_FALSE(c.ft_per_min || c.bottoms_up_minutes) << bad;
        // The stroke section still follows its rate.
        EXPECT_EQ(text(c, LagEntry::BottomsUpStrokes), "1275.0") << bad;
    }

    LagCalibrationInput no_hole = at_hole(0.0, 100.0);
    no_hole.texts[0] = "30";
    no_hole.source = LagEntry::BottomsUpMin;
    const LagCalibrationChange none = derive_lag_calibration(no_hole);
    EXPECT_FALSE(none.ft_per_min || none.bottoms_up_minutes || none.bottoms_up_strokes || none.ft_per_stroke);

    LagCalibrationInput no_source = at_hole(3000.0, 100.0, false);
    no_source.texts[static_cast<std::size_t>(LagEntry::BottomsUpStrokes)] = "1500";
    no_source.source = LagEntry::BottomsUpStrokes;
    const LagCalibrationChange time_only = derive_lag_calibration(no_source);
    EXPECT_FALSE(time_only.ft_per_stroke || time_only.bottoms_up_strokes || time_only.sbl_bottoms_up_min);
    EXPECT_EQ(text(time_only, LagEntry::BottomsUpMin), "11.2");  // 3000 / 268.5
}

TEST(LagCalibration, RefreshFollowsTheRatesButLeavesAFocusedEntryToTheOperator) {
    // No edit: both sections follow their rates; sync hides and underives the stroke minutes.
    const LagCalibrationChange poll = derive_lag_calibration(at_hole(3000.0, 100.0, true, true));
    EXPECT_EQ(text(poll, LagEntry::BottomsUpMin), "11.2");
    EXPECT_EQ(text(poll, LagEntry::BottomsUpStrokes), "1275.0");
    EXPECT_FALSE(poll.sbl_bottoms_up_min);

    // Typing into the ft/min entry: the poll takes the typed value up as if it had been left.
    LagCalibrationInput typing = at_hole(3000.0, 100.0);
    typing.texts[static_cast<std::size_t>(LagEntry::FtPerMin)] = "300";
    typing.focused = LagEntry::FtPerMin;
    EXPECT_EQ(text(derive_lag_calibration(typing), LagEntry::BottomsUpMin), "10.0");

    // Another entry just left while the operator is in a time entry: the time section waits.
    LagCalibrationInput other = at_hole(3000.0, 100.0);
    other.source = LagEntry::FtPerStroke;
    other.texts[static_cast<std::size_t>(LagEntry::FtPerStroke)] = "2.5";
    other.focused = LagEntry::BottomsUpMin;
    const LagCalibrationChange c = derive_lag_calibration(other);
    EXPECT_FALSE(c.bottoms_up_minutes);
    EXPECT_EQ(c.ft_per_stroke, 2.5);
}

TEST(LagCalibration, BottomsUpCommitFromThePickAndFromTheRemoteService) {
    // The remote SETLG Str:1200 Time:45 at 3600 ft.
    const LagCalibrationChange remote = bottoms_up_commit(45.0, 1200.0, false, 3600.0, 0.0, false);
    EXPECT_EQ(remote.ft_per_min, 80.0);
    EXPECT_EQ(remote.ft_per_stroke, 3.0);
    EXPECT_EQ(text(remote, LagEntry::BottomsUpMin), "45.0");
    EXPECT_EQ(text(remote, LagEntry::BottomsUpStrokes), "1200.0");
    EXPECT_FALSE(remote.sbl_bottoms_up_min);  // no pump rate

    // Picked whole numbers show as such; pumps running and no sync derive the stroke minutes.
    const LagCalibrationChange pick = bottoms_up_commit(18.0, 1000.0, true, 3000.0, 100.0, false);
    EXPECT_EQ(text(pick, LagEntry::BottomsUpMin), "18");
    EXPECT_EQ(text(pick, LagEntry::BottomsUpStrokes), "1000");
    EXPECT_EQ(pick.ft_per_min, 166.7);
    EXPECT_EQ(pick.ft_per_stroke, 3.0);
    EXPECT_EQ(pick.sbl_bottoms_up_min, 10.0);

    // Only strokes; and values that are no finite number are not taken.
    const LagCalibrationChange strokes_only = bottoms_up_commit(std::nullopt, 900.0, true, 3000.0, 0.0, false);
    EXPECT_FALSE(strokes_only.bottoms_up_minutes || strokes_only.ft_per_min);
    EXPECT_EQ(strokes_only.bottoms_up_strokes, 900.0);
    const LagCalibrationChange bad = bottoms_up_commit(std::nan(""), INFINITY, false, 3000.0, 100.0, false);
    EXPECT_FALSE(bad.bottoms_up_minutes || bad.bottoms_up_strokes || bad.ft_per_min || bad.ft_per_stroke);
}

}  // namespace vl
