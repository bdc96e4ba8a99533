// The upload records against hand-written texts, and the WITS values the gas record carries.
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_ServiceFixture.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace vl {

namespace {

class ConvertTest : public test::ServiceTest {
protected:
    void SetUp() override {
        test::ServiceTest::SetUp();
        G_UnitSerialNum.set("5123");
    }

    static StarPacketRow dated_row(std::int64_t key, std::string date = "2026/03/14", std::string time = "09:26:53") {
        StarPacketRow row;
        row.PktKey = key;
        row.PacketDate = std::move(date);
        row.PacketTime = std::move(time);
        return row;
    }
};

std::string today() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("{:02}{:02}{:02}", t.year % 100, t.month, t.day);
}

}  // namespace

TEST_F(ConvertTest, UnitSerialIsTheLastFourDigitsPadded) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0000"}, {"SN12345", "2345"}, {"77", "0077"}, {"no digits", "0000"}, {"5123_JOB9", "1239"},
    };
    for (const auto& [serial, expected] : cases) {
        G_UnitSerialNum.set(serial);
        EXPECT_EQ(unit_serial_4(), expected) << serial;
    }
    EXPECT_EQ(unit_serial_4("12"), "0012");  // an argument wins over the setting

    G_UnitSerialNum.set("SN12345");
    EXPECT_EQ(sync_g_serial_num(), 2345);
    G_UnitSerialNum.set("none");
    EXPECT_EQ(sync_g_serial_num(), 2345) << "kept while the serial holds no digit";
}

TEST_F(ConvertTest, ChecksumAndNumberTexts) {
    EXPECT_EQ(append_checksum("abc"), "abc,82,");
    EXPECT_EQ(append_checksum("ab\r\nc,"), "abc,82,");
    EXPECT_EQ(append_checksum("\xc2\xb0"), "\xc2\xb0,220,") << "a character counts by its code point, not its bytes";
    EXPECT_EQ(record_real(0.0), "0.0");
    EXPECT_EQ(record_real(3.0), "3.0");
    EXPECT_EQ(record_real(12.5), "12.5");
    EXPECT_EQ(record_real(1e-5), "1e-05");
    EXPECT_EQ(record_real(1e16), "1e+16");
    EXPECT_EQ(record_real(0.0001), "0.0001");
}

TEST_F(ConvertTest, DateFormsDifferOnlyOnOddTexts) {
    const std::string d = today();
    const struct {
        const char* date;
        const char* time;
        std::string a, b_date, b_time, c_date, c_time;  // "*" = the current HHMMSS
    } cases[] = {
        {"2026/03/14", "09:26:53", "260314092653", "260314", "092653", "260314", "092653"},
        {"260314", "09:26", "2603140926", d, "0926", "260314", "0926"},
        {"2026/03/14", "09:26:53.5", "2603140926535", "260314", "0926535", "260314", "092653"},
        {"14.3", "9:2", d + "*", d, "92", d, "*"},
        {"", "", d + "*", d, "*", d, "*"},
    };
    for (const auto& c : cases) {
        const StarPacketRow row = dated_row(1, c.date, c.time);
        const auto check = [&](const std::string& got, const std::string& expected, const char* form) {
            if (expected.ends_with('*')) {
                const std::string prefix = expected.substr(0, expected.size() - 1);
                EXPECT_TRUE(got.starts_with(prefix) && got.size() == prefix.size() + 6) << form << " " << got;
            } else {
                EXPECT_EQ(got, expected) << form << " of " << c.date << " " << c.time;
            }
        };
        check(pkt_datetime_from_row(row), c.a, "A");
        check(wits_record_date(row), c.b_date, "B date");
        check(wits_record_time(row), c.b_time, "B time");
        check(extra_record_date(row), c.c_date, "C date");
        check(extra_record_time(row), c.c_time, "C time");
    }
}

TEST_F(ConvertTest, GasRecordCarriesEveryFieldAndRepeatsTheLastErrorText) {
    StarPacketRow row = dated_row(42);
    row.DrillDepth = 1234.5;
    row.GasUnits = 12.5;
    row.Oxygen = 20.9;
    row.CO2 = 0.04;
    row.C1_GU = 10.0;
    row.C2_GU = 2.5;
    row.Flow_lph = 60.0;
    row.SamVac_mmhg = -50.0;
    row.CG_Vout = "0.123-5-2";
    row.CGPrs_mmhg = 150.0;
    row.CG_Prs_Temp = 95.5;
    row.TimeLagDepth = 1200.0;
    row.BitDepth = 1234.5;
    row.ROP_Min_Ft = 1.5;
    row.TotalSPM = 120.0;
    row.TotalStrokes = 5000.0;
    row.Azimuth = 1e-5;
    row.OnBottomFlag = 1;
    row.ErrorStr = "E'12";
    G_StrokeLagDepth.set(1190.25);  // the row has none
    G_PumpsOnFlag.set(1);
    G_RecordA.set(812.0);
    G_RecordB.set(45.25);
    G_GammaL.set(812.0);
    G_Gamma.set(45.25);

    EXPECT_EQ(build_gas_upload_key(row),
              "*,5123,42,5123,260314092653,1234.5,12.5,20.9,0.04,0.0,0.0,10.0,2.5,0.0,0.0,0.0,0.0,0.0,60.0,-50.0,"
              "0.123,150.0,95.5,1200.0,1190.25,1234.5,1.5000,120.0,5000.0,0.0,1e-05,1,1,812.0,45.25,0.0,0.0,0.0,0.0,"
              "812.0,45.25,'E12',0,94,");

    // No error text and no values: the error text repeats; the hole depth wins once above 0.
    G_HoleDepth.set(1234.5);
    EXPECT_EQ(build_gas_upload_key(dated_row(43, "2026/03/14", "09:26:59")),
              "*,5123,43,5123,260314092659,1234.5,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,"
              "0.0,0.0,1190.25,0.0,0.0000,0.0,0.0,0.0,0.0,0,1,812.0,45.25,0.0,0.0,0.0,0.0,812.0,45.25,'E12',0,20,");
    EXPECT_EQ(G_CVErrors.get(), "E12");
}

TEST_F(ConvertTest, CompanionRecords) {
    const StarPacketRow row = dated_row(42);
    EXPECT_EQ(build_extra_dac_upload_key(row),
              "$$,5123,260314,092653,42,35000,35000,35000,35000,35000,35000,0,0,0,0,0,0,190,");

    EXPECT_FALSE(build_wits_upload_key(row)) << "no record before the first WITS line";
    CorvaneHooks hooks;
    hooks.wits_tokens = [] { return std::vector<std::string>{"01085012.5", "08242.25"}; };
    set_corvane_hooks(hooks);
    EXPECT_EQ(build_wits_upload_key(row), "^,5123,260314,092653,42,01085012.5,08242.25,181,");

    ChromatographRecord cycle;
    cycle.PktNum = 77;
    cycle.SerNo = 5123;
    cycle.PktDateTime = 260314092653;
    cycle.CG_Cycle_Counter = 3.0;
    cycle.CG_Temp_f = 140.5;
    cycle.PeakCount = 7.0;
    cycle.BlockData = "1,2,3";
    EXPECT_EQ(build_chromatograph_upload_key(cycle),
              "~,5123,77,5123,260314092653,3.0,140.5,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,"
              "0.0,0.0,0.0,0.0,7.0,'1,2,3',0");

    G_UnitSerialNum.set("1234");
    EXPECT_EQ(build_at_reply_packet("OK, done\r\n"), "@,1234,OK  done,14,");
    EXPECT_EQ(build_at_reply_packet("  READ\tREG\r\n 5  "), append_checksum("@,1234,READ REG 5,"));
    EXPECT_EQ(build_at_reply_packet(" \r\n "), "");
}

TEST_F(ConvertTest, CgVoltageIsTheTextBeforeTheFirstCommaAndDash) {
    const std::pair<const char*, double> cases[] = {
        {"0.123-5-2", 0.123}, {"1.5,7", 1.5}, {"", 0.0}, {"abc-1", 0.0}, {"2.25", 2.25},
    };
    for (const auto& [text, expected] : cases) {
        StarPacketRow row;
        row.CG_Vout = text;
        EXPECT_DOUBLE_EQ(cg_vout_float(row), expected) << text;
    }
}

TEST_F(ConvertTest, WitsLineSetsTheRecordValuesAndKeepsGammaWhenAbsent) {
    G_RecordCEntry1.set("110");  // typed without its leading zero
    G_RecordDEntry1.set("bad");
    update_record_globals_from_witsdata("08215012.5,08241.5,011012000");
    EXPECT_DOUBLE_EQ(G_RecordA.get(), 5012.5);
    EXPECT_DOUBLE_EQ(G_RecordB.get(), 1.5);
    EXPECT_DOUBLE_EQ(G_RecordC.get(), 12000.0);
    EXPECT_DOUBLE_EQ(G_RecordD.get(), 0.0);
    EXPECT_DOUBLE_EQ(G_GammaL.get(), 5012.5);
    EXPECT_DOUBLE_EQ(G_Gamma.get(), 1.5);

    update_record_globals_from_witsdata("08215013.0");
    EXPECT_DOUBLE_EQ(G_RecordB.get(), 0.0) << "record B's channel is missing from the line";
    EXPECT_DOUBLE_EQ(G_Gamma.get(), 1.5) << "gamma keeps its last value";
    EXPECT_DOUBLE_EQ(G_GammaL.get(), 5013.0);
}

}  // namespace vl
