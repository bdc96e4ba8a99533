// The latest-values store and the rules of the live views and alarm checks.
#include "core/store/VL_RealTimeData.h"

#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_StoreFixture.h"
#include "core/wits/VL_WitsDisplay.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vl {

namespace {

class RealTimeDataTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        clear_live_values();
        G_DataBaseFile.set(db.filename().string());
    }
    void TearDown() override {
        clear_live_values();
        invalidate_wits_description_cache();
        StoreTest::TearDown();
    }
};

const WarningBorder kYellow{RTDV_YELLOW, 4};
const WarningBorder kRed{RTDV_RED, 4};
const WarningBorder kNone = NO_WARNING_BORDER;

DisplayValue text(const char* s) {
    return DisplayValue(std::string(s));
}

StarPacketRow row_with_error(std::optional<std::string> error) {
    StarPacketRow row;
    row.ErrorStr = std::move(error);
    return row;
}

}  // namespace

TEST(RealTimeDataRules, ErrorTextsFromCodesAndDescriptions) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "No Errors"},
        {"   ", "No Errors"},
        {"0", "No Errors"},
        {"-3", "No Errors"},
        {"12", "High Gas Units"},
        {"12.9", "High Gas Units"},
        {" 255 ", "Unit is due for 5000 Hr Maintenance"},
        {"42", "Unknown Vesperline Alarm"},
        {"1e30", "Unknown Vesperline Alarm"},
        {"Pump fault *", "Pump fault"},
        {"Pump fault  *", "Pump fault"},
        {"nan", "nan"},  // not a finite number: a description like any other text
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(error_description_for_row(row_with_error(stored)), expected) << stored.value_or("<none>");
    }
}

TEST(RealTimeDataRules, WarningBordersFollowTheTableWithExclusiveBounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* key;
        DisplayValue value;
        WarningBorder expected;
    } cases[] = {
        {"gas", 1000.0, kNone},
        {"gas", 1000.1, kYellow},
        {"gas_gu", 5000.0, kYellow},
        {"gas", 5000.1, kRed},
        {"h2s", 25.0, kNone},
        {"h2s", 25.5, kYellow},
        {"vac", -150.0, kNone},
        {"vac", -150.5, kYellow},
        {"vac", 50.5, kYellow},
        // An empty cell counts as 0; a text that is no number gives no warning.
        {"lph", DisplayValue{}, kYellow},
        {"lph", text(""), kYellow},
        {"lph", text("no flow"), kNone},
        {"lph", text(" 60 "), kNone},
        {"lph", text("45"), kYellow},
        {"dc", 12.5, kNone},
        {"dc", 15.6, kYellow},
        {"dc", inf, kNone},
        {"ac_v", 104.9, kYellow},
        {"cg_v", 0.04, kNone},
        {"cg_v", 0.03, kYellow},
        {"cg_out", 186.0, kYellow},
        {"cg_prs", 899.0, kYellow},
        {"cg_prs", 5000.0, kNone},
        {"bd_tmp", 150.1, kYellow},
        {"ktx_temp", 120.0, kNone},
        {"atten", 121.0, kYellow},
        {"packet", std::int64_t{0}, kYellow},
        {"pkt_num", std::int64_t{1}, kNone},
        {"motor", 75.5, kYellow},
        {"amps", -5.0, kNone},
        {"amps", -5.01, kYellow},
        {"acf", 71.0, kYellow},
        {"unknown", 1e9, kNone},
        {"", 1e9, kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtdv_warning_border(c.key, c.value, std::nullopt), c.expected)
            << c.key << " " << format_field_value(c.value);
    }
    EXPECT_TRUE(rtdv_border_is_warning(RTDV_YELLOW, 4));
    EXPECT_TRUE(rtdv_border_is_warning(RTDV_RED, 5));
    EXPECT_FALSE(rtdv_border_is_warning(RTDV_RED, 3));
    EXPECT_FALSE(rtdv_border_is_warning("#00ff00", 4));
    EXPECT_EQ(rtdv_warning_range_tooltip("col_temp"),
              "Warn if more than 10 F from CG Setpt (no warn if Setpt missing)");
    EXPECT_EQ(rtdv_warning_range_tooltip("gas_gu"), "Yellow if > 1000; red if > 5000");
    EXPECT_EQ(rtdv_warning_range_tooltip("nothing"), "");
}

TEST_F(RealTimeDataTest, ColumnTemperatureIsJudgedAgainstTheNewestSetPoint) {
    // No sensor row anywhere: never a column-temperature warning.
    EXPECT_EQ(latest_cg_setpt_f(), std::nullopt);
    EXPECT_EQ(rtdv_warning_border("cg_temp", 500.0), kNone);
    EXPECT_FALSE(cg_col_temp_outside_setpt_window(500.0));

    // The last stored sensor row serves while the store holds none.
    SensorPacketRow stored;
    stored.CG_Temp = 150.0;
    G_LatestSensorRow.set(stored);
    EXPECT_EQ(latest_cg_setpt_f(), 150.0);
    EXPECT_EQ(rtdv_warning_border("col_temp", 160.0), kNone);
    EXPECT_EQ(rtdv_warning_border("col_temp", 160.5), kYellow);
    EXPECT_EQ(rtdv_warning_border("cg_temp", DisplayValue{}), kYellow);  // empty counts as 0
    EXPECT_EQ(rtdv_warning_border("cg_temp", text("warming")), kNone);
    EXPECT_FALSE(cg_col_temp_outside_setpt_window(DisplayValue{}));  // missing is no temperature
    EXPECT_FALSE(cg_col_temp_outside_setpt_window(std::numeric_limits<double>::quiet_NaN()));

    // The store's own sensor row wins; one without a set point falls back again.
    SensorPacketRow live;
    live.CG_Temp = 170.0;
    update_from_sensor_packet(live);
    EXPECT_EQ(latest_cg_setpt_f(), 170.0);
    EXPECT_EQ(rtdv_warning_border("cg_temp", 160.5), kNone);
    live.CG_Temp.reset();
    live.O2_adc = 3000.0;
    update_from_sensor_packet(live);
    EXPECT_EQ(latest_cg_setpt_f(), 150.0);
    live.CG_Temp = std::numeric_limits<double>::infinity();
    update_from_sensor_packet(live);
    EXPECT_EQ(latest_cg_setpt_f(), std::nullopt);
}

TEST(RealTimeDataRules, GasUnitsColourAndOffBottomCaption) {
    EXPECT_EQ(gas_units_color(1000.0), RTDV_GREEN);
    EXPECT_EQ(gas_units_color(1000.5), RTDV_YELLOW);
    EXPECT_EQ(gas_units_color(5000.5), RTDV_RED);
    EXPECT_EQ(gas_units_color(text("n/a")), RTDV_GREEN);
    EXPECT_EQ(gas_units_color(DisplayValue{}), RTDV_GREEN);

    reset_globals_to_defaults();
    EXPECT_EQ(bit_depth_display_style(5003.0, 5000.9), BIT_DEPTH_DEFAULT_STYLE);  // no WITS feed
    G_WitsFeedActive.set(true);
    const struct {
        DisplayValue drill, bit;
        BitDepthStyle expected;
    } cases[] = {
        {5002.9, 5000.9, BIT_DEPTH_DEFAULT_STYLE},  // 5002 is not more than 5000 + 2
        {5003.0, 5000.9, BIT_DEPTH_OFF_BOTTOM_STYLE},
        {50.0, 10.0, BIT_DEPTH_DEFAULT_STYLE},  // bit not deeper than 10 ft
        {50.0, 10.5, BIT_DEPTH_OFF_BOTTOM_STYLE},
        {5003.0, text("?"), BIT_DEPTH_DEFAULT_STYLE},
        {DisplayValue{}, 5000.0, BIT_DEPTH_DEFAULT_STYLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bit_depth_display_style(c.drill, c.bit), c.expected) << format_field_value(c.drill);
    }
    EXPECT_EQ(BIT_DEPTH_OFF_BOTTOM_STYLE.caption, "Bit Depth  OFF BOTTOM");
    reset_globals_to_defaults();
}

TEST(RealTimeDataRules, FieldValuesFormatWholeTenthsOrFixedDecimals) {
    const struct {
        DisplayValue value;
        int decimals;
        const char* expected;
    } cases[] = {
        {DisplayValue{}, -1, ""},
        {text("  5123_JOB42 "), -1, "5123_JOB42"},
        {12.0004, -1, "12"},
        {-0.0004, -1, "0"},
        {12.3456, -1, "12.3"},
        {std::int64_t{42}, -1, "42"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-0.4, 0, "0"},
        {0.5, 3, "0.500"},
        {std::int64_t{7}, 2, "7.00"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
        {-std::numeric_limits<double>::infinity(), -1, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_field_value(c.value, c.decimals), c.expected) << c.expected;
    }
}

TEST_F(RealTimeDataTest, WindowTitleTakesSerialDateAndTime) {
    StarPacketRow row;
    EXPECT_EQ(format_window_title(row), "REAL TIME DATA 0");
    G_UnitSerialNum.set("");
    EXPECT_EQ(format_window_title(row), "REAL TIME DATA");
    row.SerNumJobNum = " 5123_JOB42 ";
    row.PacketTime = "06:00:12";
    EXPECT_EQ(format_window_title(row), "REAL TIME DATA 5123_JOB42 06:00:12");
    row.PacketDate = "2027/01/04";
    EXPECT_EQ(format_window_title(row), "REAL TIME DATA 5123_JOB42 2027/01/04 06:00:12");
}

TEST_F(RealTimeDataTest, MergedRowLaysTheNineLiveValuesOverTheNewestGasRow) {
    G_BitDepth.set(4990.5);
    G_TimeLagDepth.set(4800.1);
    G_StrokeLagDepth.set(4801.2);
    G_TotalStrokes.set(123456.7);
    G_TotalSPM.set(114.0);
    G_Azimuth.set(12.5);
    G_Inclination.set(3.25);
    G_PumpsOnFlag.set(1);
    G_OnBottomFlag.set(1);
    StarPacketRow live;
    live.BitDepth = 4990.5;
    live.TimeLagDepth = 4800.1;
    live.StrokeLagDepth = 4801.2;
    live.TotalStrokes = 123456.7;
    live.TotalSPM = 114.0;
    live.Azimuth = 12.5;
    live.Inclination = 3.25;
    live.PumpsOnFlag = 1;
    live.OnBottomFlag = 1;

    // Before any packet the row holds the live values alone.
    EXPECT_FALSE(has_star_row());
    EXPECT_EQ(get_merged_display_row(), live);

    StarPacketRow packet;
    packet.GasUnits = 250.0;
    packet.TimeLagDepth = 1.0;  // the unit's own lag depth never shows
    packet.PktKey = 7;
    update_from_star_packet(packet);
    update_from_star_packet(StarPacketRow{});  // ignored
    StarPacketRow expected = live;
    expected.GasUnits = 250.0;
    expected.PktKey = 7;
    EXPECT_EQ(get_merged_display_row(), expected);
    // The snapshot holds the row as it was handed in.
    EXPECT_EQ(get_snapshot().star_row, packet);

    update_from_sensor_packet(SensorPacketRow{});
    EXPECT_FALSE(get_snapshot().sensor_row);
    update_wits_channels("01085012.5,0110 5020,01238x");
    EXPECT_EQ(get_snapshot().wits_channels, (WitsChannelMap{{"0108", 5012.5}, {"0110", 5020.0}}));
}

TEST_F(RealTimeDataTest, RefreshReadsTheNewestStoredRowAndKeepsTheStoreOnFailure) {
    ASSERT_TRUE(ensure_database(db));
    for (const double gas : {10.0, 20.0}) {
        StarPacketRow row;
        row.GasUnits = gas;
        row.BitDepth = 1.0;
        ASSERT_TRUE(insert_vl_packet(db, row));
    }
    G_BitDepth.set(3000.0);
    seed_from_database_if_empty();
    MergedDisplayRow merged = get_merged_display_row();
    EXPECT_EQ(merged.PktKey, 2);
    EXPECT_EQ(merged.GasUnits, 20.0);
    EXPECT_EQ(get_snapshot().star_row->BitDepth, 3000.0);  // stored with the live values over it

    // Seeding again does nothing while a row is held; a refresh takes the newest row.
    StarPacketRow third;
    third.GasUnits = 30.0;
    ASSERT_TRUE(insert_vl_packet(db, third));
    seed_from_database_if_empty();
    EXPECT_EQ(get_merged_display_row().GasUnits, 20.0);
    refresh_from_database();
    EXPECT_EQ(get_merged_display_row().GasUnits, 30.0);

    // A file that is no database changes nothing.
    G_DataBaseFile.set("broken.db");
    test::write_text(get_db_dir() / "broken.db", "not a database at all, just text");
    refresh_from_database();
    EXPECT_EQ(get_merged_display_row().GasUnits, 30.0);
}

TEST_F(RealTimeDataTest, WitsListLinesCarryDescriptionsAndSixDigits) {
    EXPECT_TRUE(format_wits_list_lines({}).empty());
    std::filesystem::create_directories(get_dependent_dir());
    test::write_text(get_wits_desc_file_path(), "0108,Bit Depth\n0110,Hole Depth\n");
    const WitsChannelMap channels{{"0110", 1234567.0}, {"0108", 5012.5}, {"0123", 30.0}};
    EXPECT_EQ(format_wits_list_lines(channels),
              (std::vector<std::string>{"0108  Bit Depth  5012.5", "0110  Hole Depth  1.23457e+06", "0123  30"}));
}

}  // namespace vl
