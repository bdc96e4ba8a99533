// The status record: its slots from the gas row, the sensor row and the fixed readings, and how a
// value missing from a packet repeats the last one.
#include "core/runtime/VL_G.h"
#include "service/VL_Persistent.h"
#include "service/VL_ServiceFixture.h"

#include <gtest/gtest.h>

namespace vl {

namespace {

class PersistentTest : public test::ServiceTest {
protected:
    void SetUp() override {
        test::ServiceTest::SetUp();
        G_UnitSerialNum.set("5123");
        CorvaneHooks hooks;
        // Reads sensor_ at the time of the call, so a test can supply a row later; while it is
        // empty there is no sensor row.
        hooks.latest_sensor_row = [this] { return sensor_; };
        set_corvane_hooks(hooks);
    }

    std::optional<SensorPacketRow> sensor_;
};

// Sets only some fields. The rest stay missing, so the first record has to fill their slots with
// fixed start values.
StarPacketRow first_packet() {
    StarPacketRow row;
    row.PktKey = 42;
    row.PacketDate = "2026/03/14";
    row.PacketTime = "09:26:53";
    row.DC_Volts = 13.2;
    row.RSSI = 21.0;
    row.BdTemp = 40.5;
    row.CG_Vout = "0.5-1-1";
    row.CG_Prs_Temp = 95.5;
    row.H2Sppm = 3.0;
    return row;
}

}  // namespace

TEST_F(PersistentTest, FirstPacketWithoutSensorRow) {
    // Date and time are joined into 260314092653, with a two-digit year. CG_Vout gives only its
    // first part, 0.5, and the board temperature 40.5 fills two slots.
    EXPECT_EQ(build_persistent_upload_key(first_packet()),
              "$,5123,42,5123,260314092653,13.2,0.0,0.0,21.0,0.0,0.0,0.0,35000,40.5,40.5,0.0,0.0,0.0,0.0,0.0,0.5,95.5,"
              "0.0,1000,55000,1000,55000,1000,55000,35000,35000,35000,0.0,0.0,0.0,0.0,0.0,3.0,0.0,0.0,0,");
}

TEST_F(PersistentTest, LaterPacketsRepeatMissingValuesAndTakeTheSensorRow) {
    // Run only for its effect: it stores the values that the second packet will repeat.
    build_persistent_upload_key(first_packet());

    StarPacketRow next;
    next.PktKey = 43;
    // The packet's own 96.0 competes with the sensor row's 150.0 for the same slot, and the sensor
    // row must win.
    next.CG_Prs_Temp = 96.0;
    SensorPacketRow sensor;
    sensor.CG_Temp = 150.0;
    sensor.O2_adc = 1234.0;
    sensor.CG_adc = 4321.0;
    sensor_ = sensor;
    build_persistent_upload_key(next);

    const PersistentData values = G_PersistentData.get();
    // Slots are counted without the leading $, so 21.0, the ninth field of the text, is slot 7.
    EXPECT_DOUBLE_EQ(values[7], 21.0) << "RSSI repeats";
    EXPECT_DOUBLE_EQ(values[PD_BDTEMP], 40.5) << "the last board temperature";
    EXPECT_DOUBLE_EQ(values[PD_IR15_TEMP], 40.5) << "copied from the board temperature slot";
    EXPECT_DOUBLE_EQ(values[PD_CG_COL_T_SETPOINT], 150.0) << "the sensor row's column temperature wins";
    EXPECT_DOUBLE_EQ(values[PD_OXYGEN_ADC], 1234.0);
    EXPECT_DOUBLE_EQ(values[PD_CG_PIL_ADC], 4321.0);
    EXPECT_DOUBLE_EQ(values[PD_CG_VOLTS], 0.5) << "no CG_Vout text keeps the last voltage";
}

}  // namespace vl
