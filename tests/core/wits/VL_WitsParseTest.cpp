// Channel map, code normalisation, drilling values and record columns of WITS lines.
#include "core/runtime/VL_G.h"
#include "core/wits/VL_WitsParse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl {

namespace {

class WitsTest : public ::testing::Test {
protected:
    void TearDown() override {
        set_wits_hooks({});
        reset_globals_to_defaults();
    }
};

}  // namespace

TEST(WitsChannelMap, ParsesTokensAndSkipsWhatIsNotACodeAndAFiniteNumber) {
    const struct {
        const char* witsdata;
        WitsChannelMap expected;
    } cases[] = {
        {"01085012.5", {{"0108", 5012.5}}},
        {"0108 5012.5", {{"0108", 5012.5}}},
        {"  0110 4000 ,01085012.5 ", {{"0108", 5012.5}, {"0110", 4000.0}}},
        {"0108,108,5012,0108abc,0108 ,01x85", {}},
        {"01081,01082", {{"0108", 2.0}}},  // the later token wins
        {"0108nan,0110inf,0123-inf,0124 NAN,01251e999", {}},
        {"0108,,07132.5,", {{"0713", 2.5}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_wits_channel_csv(c.witsdata), c.expected) << c.witsdata;
    }
}

TEST(WitsChannelCode, NormalisesWholeNumbersUpTo9999) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0000"}, {"1 23", "0123"}, {" 0713 ", "0713"}, {"00123", "0123"},   {"9999", "9999"},
        {"10000", ""}, {"12345", ""},    {"-5", ""},         {"+5", ""},          {"8a", ""},
        {"", ""},      {"  ", ""},       {"1.0", ""},        {"0000000", "0000"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(normalize_wits_channel_code(code), expected) << '"' << code << '"';
    }
}

TEST_F(WitsTest, PumpRulesSetTheFlagOnlyOnClearEvidence) {
    const struct {
        const char* witsdata;
        int flag_before;
        int flag_after;
        double total_after;
    } cases[] = {
        {"01230", 1, 1, 0.0},                    // one pump reporting zero proves nothing
        {"01230,01240,01250", 1, 0, 0.0},        // all three exactly zero: pumps off
        {"012412", 0, 1, 12.0},                  // one running pump: on; missing pumps count 0
        {"0123-5,01240,01250", 0, 0, -5.0},      // a negative rate never turns the pumps on
        {"0123nan,01240,01250", 1, 1, 0.0},      // not a number: as if absent
        {"012360,012440.5,01250", 0, 1, 100.5},  // total of all three
        {"01085000", 1, 1, 7.0},                 // no pump channel: nothing changes
    };
    for (const auto& c : cases) {
        G_PumpsOnFlag.set(c.flag_before);
        G_TotalSPM.set(7.0);
        mine_witsdata_globals(c.witsdata);
        EXPECT_EQ(G_PumpsOnFlag.get(), c.flag_after) << c.witsdata;
        EXPECT_EQ(G_TotalSPM.get(), c.total_after) << c.witsdata;
    }
}

TEST_F(WitsTest, DepthsTakeTheFirstPresentChannelAndDecideOnBottom) {
    const struct {
        const char* witsdata;
        double bit_before, hole_before;
        int flag_before;
        double bit_after, hole_after;
        int flag_after;
    } cases[] = {
        {"04104321", 0, 0, 0, 4321, 0, 0},                  // alternative bit depth; no hole depth yet
        {"01081000,04102000", 0, 0, 0, 1000, 0, 0},         // 0108 wins over 0410
        {"01081000,01101003", 0, 0, 0, 1000, 1003, 1},      // within the tolerance (equality counts)
        {"01081000,01101003.5", 0, 0, 1, 1000, 1003.5, 0},  // beyond it
        {"04111003", 1000, 5000, 0, 1000, 1003, 1},         // alternative hole depth
        {"01080,01101003", 0, 0, 1, 0, 1003, 1},            // bit depth 0: flag left
        {"07132.5", 1000, 1003, 0, 1000, 1003, 0},          // no depth channel: flag not evaluated
        {"0108inf,0110nan", 1000, 1003, 0, 1000, 1003, 0},  // not numbers: nothing changes
    };
    for (const auto& c : cases) {
        G_BitDepth.set(c.bit_before);
        G_HoleDepth.set(c.hole_before);
        G_OnBottomFlag.set(c.flag_before);
        mine_witsdata_globals(c.witsdata);
        EXPECT_EQ(G_BitDepth.get(), c.bit_after) << c.witsdata;
        EXPECT_EQ(G_HoleDepth.get(), c.hole_after) << c.witsdata;
        EXPECT_EQ(G_OnBottomFlag.get(), c.flag_after) << c.witsdata;
    }
}

TEST_F(WitsTest, SurveyFollowsTheInclinationSettingAndTheAzimuthChannels) {
    mine_witsdata_globals("07132.5,0714 180,0715 190");
    EXPECT_EQ(G_Inclination.get(), 2.5);
    EXPECT_EQ(G_Azimuth.get(), 190.0);
    mine_witsdata_globals("0714 185");
    EXPECT_EQ(G_Azimuth.get(), 185.0);

    G_WITS_CHANNEL_INCLINATION.set("0 7 20");
    mine_witsdata_globals("07133,07204.25");
    EXPECT_EQ(G_Inclination.get(), 4.25);
    G_WITS_CHANNEL_INCLINATION.set("none");
    mine_witsdata_globals("07209");
    EXPECT_EQ(G_Inclination.get(), 4.25);
}

TEST_F(WitsTest, RecordCodesComeFromThePanelThenTheSettingThenTheDefault) {
    G_RecordBEntry1.set("  ");
    G_RecordCEntry1.set("110");
    set_wits_hooks({.record_entry1_text = [](char letter) { return letter == 'A' ? "0108" : " "; }});
    EXPECT_EQ(wits_record_code_text('A'), "0108");  // panel
    EXPECT_EQ(wits_record_code_text('B'), "0824");  // blank panel and setting: default
    EXPECT_EQ(wits_record_code_text('C'), "110");   // setting
    EXPECT_EQ(wits_record_code_text('D'), "0");

    const WitsRecordValues values = wits_record_values("01085012.5,01104000,00007,08249");
    const WitsRecordValues expected{5012.5, 9.0, 4000.0, 7.0, 7.0, 7.0};  // "0" looks up channel 0000
    EXPECT_EQ(values, expected);
    EXPECT_EQ(wits_record_values("01085012.5,0110abc"), (WitsRecordValues{5012.5, {}, {}, {}, {}, {}}));
}

TEST_F(WitsTest, RecordChannelsAreConfiguredWhileOneCodeNormalises) {
    EXPECT_TRUE(any_wits_record_channels_configured());  // defaults
    std::string codes = "xxxxxx";
    set_wits_hooks({.record_entry1_text = [&](char letter) { return std::string(1, codes[letter - 'A']); }});
    EXPECT_FALSE(any_wits_record_channels_configured());
    codes[5] = '0';
    EXPECT_TRUE(any_wits_record_channels_configured());

    // Every code blank: the built-in defaults are the codes.
    set_wits_hooks({.record_entry1_text = [](char) { return std::string(" "); }});
    for (const auto& [code, label] : G_WITS_RECORD_ENTRIES) {
        code->set("");
    }
    EXPECT_TRUE(any_wits_record_channels_configured());
    EXPECT_EQ(wits_record_code_text('A'), "0821");
}

}  // namespace vl
