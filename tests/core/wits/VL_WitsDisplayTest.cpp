// Display data, value texts, channel descriptions and the port-8888 text of WITS lines.
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/wits/VL_WitsDisplay.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vl {

namespace {

// These tests cover how WITS text becomes display tokens, outgoing TCP text and channel
// descriptions. The fixture points the base path at a temporary directory, so the description file
// is written and read there. Descriptions are cached and settings are global, so both are reset
// after each test, or the next one would see them.
class WitsDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { set_base_path(dir_.path()); }
    void TearDown() override {
        invalidate_wits_description_cache();
        set_base_path({});
        reset_globals_to_defaults();
    }
    void write_descriptions(const std::string& text) {
        std::filesystem::create_directories(get_dependent_dir());
        test::write_text(get_wits_desc_file_path(), text);
    }
    test::TempDir dir_;
};

}  // namespace

TEST(WitsValueText, WholeNumbersLoseThePointOthersKeepFourDecimals) {
    // Nearness to a whole number is decided before rounding to four decimals: -0.0004 becomes 0,
    // yet -0.0006 keeps its digits. 2.99996 becomes 3, 1e20 is written out in full, and NaN or
    // infinity shows as 0.
    const std::pair<double, const char*> cases[] = {
        {5012.0, "5012"},
        {-0.0004, "0"},
        {0.1234567, "0.1235"},
        {1.5, "1.5"},
        {2.99996, "3"},
        {-12.25, "-12.25"},
        {1.0006, "1.0006"},
        {-0.0006, "-0.0006"},
        {1e20, "100000000000000000000"},
        {std::nan(""), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(format_wits_value(value), expected) << value;
    }
    EXPECT_EQ(channel_to_sorted_token(" 108 ", 2.5), "01082.5");
    // A code longer than four digits is cut to its first four, so 0123 is followed by the value 1.
    EXPECT_EQ(channel_to_sorted_token("012345", 1), "01231");
}

TEST_F(WitsDisplayTest, EachLineReplacesTheTokensAndRestartsTheAge) {
    advance_wits_display_age(5.0);
    // Tokens come out sorted by code with their values reformatted. The invalid 0108abc is dropped
    // and does not displace the valid 0108 before it.
    ingest_witsdata("07132.5,01085012.0,0110 4000.12345,0108abc");
    WitsDisplayData data = wits_display_snapshot();
    EXPECT_EQ(data.tokens, (std::vector<std::string>{"01085012", "01104000.1235", "07132.5"}));
    EXPECT_EQ(data.age_sec, 0.0);

    data = advance_wits_display_age(0.1);
    EXPECT_EQ(data.packets_per_min, 0.0);  // first tick after a line
    // The rate is 60 divided by the age: 60 / 0.2 s = 300 here, and 60 / 1.0 s = 60 after eight
    // more ticks.
    data = advance_wits_display_age(0.1);
    EXPECT_NEAR(data.packets_per_min, 300.0, 1e-9);
    for (int i = 0; i < 8; ++i) {
        data = advance_wits_display_age(0.1);
    }
    EXPECT_NEAR(data.packets_per_min, 60.0, 1e-9);

    // A line without one valid token still replaces the old tokens, leaving none.
    ingest_witsdata("0108abc,nonsense");
    EXPECT_TRUE(wits_display_snapshot().tokens.empty());
}

TEST(WitsTcpText, Level0GroupsPerRecordNumberAndBareLines) {
    const char* witsdata = " 0110 4000 ,01085012.5,07132.5";
    // The first two digits form the group, so 0108 and 0110 share one && ... !! block and 0713
    // gets its own. Only outer blanks are trimmed.
    EXPECT_EQ(format_wits_tcp_text(witsdata, 1),
              "&&\r\n01085012.5\r\n0110 4000\r\n!!\r\n"
              "&&\r\n07132.5\r\n!!\r\n");
    EXPECT_EQ(format_wits_tcp_text(witsdata, 2), "01085012.5\r\n0110 4000\r\n07132.5\r\n");

    // Tokens go out as received: equal codes in arrival order, values neither tested nor reformatted.
    EXPECT_EQ(format_wits_tcp_text("01082,0108abc,01081,0108,108,x", 2), "01082\r\n0108abc\r\n01081\r\n");
    EXPECT_EQ(format_wits_tcp_text("0108,108,,", 1), "");
}

TEST_F(WitsDisplayTest, HandOffCollectsLinesUntilTakenAndStaysBounded) {
    EXPECT_EQ(wits_tcp_format_setting(), 1);
    G_WitsTcpFormat.set(0);
    // 0 is not an accepted format and reads as 1.
    EXPECT_EQ(wits_tcp_format_setting(), 1);

    queue_tcp_wits_from_witsdata("01081", 2);
    queue_tcp_wits_from_witsdata("nothing", 2);
    queue_tcp_wits_from_witsdata("01102", 1);
    EXPECT_EQ(take_tcp_wits_handoff(), "01081\r\n&&\r\n01102\r\n!!\r\n");
    EXPECT_EQ(take_tcp_wits_handoff(), "");

    // Nobody takes it: old text goes whole, the newest group stays intact.
    const std::string token = "0108" + std::string(1000, '9');
    // Each group is 4 + 1004 + 2 + 4 = 1014 bytes, about 3 MB in all. The checks below prove that
    // trimming cuts between groups, never inside one.
    for (int i = 0; i < 3000; ++i) {
        queue_tcp_wits_from_witsdata(token, 1);
    }
    const std::string left = take_tcp_wits_handoff();
    EXPECT_LE(left.size(), VL_WITS_HANDOFF_MAX_BYTES);
    EXPECT_EQ(left.rfind("&&\r\n", 0), 0u);
    EXPECT_EQ(left.substr(left.size() - 4), "!!\r\n");
}

TEST_F(WitsDisplayTest, DescriptionFileRules) {
    // Lines split at the first comma, so a description may contain more. Lines without a comma or
    // a four-digit code are skipped, a repeated code takes the later text, and the invalid byte FF
    // becomes the UTF-8 replacement character.
    write_descriptions(
        "# code,description\n"
        "0108, Bit Depth \r\n"
        "\n"
        "0110 Hole Depth\n"
        " 0713 ,Inclination, degrees\n"
        "713,Too short\n"
        "07a3,Letters\n"
        "0108,Bit Depth (measured)\n"
        "0824,Gamma \xFF ray\n");
    const auto descriptions = load_wits_descriptions();
    const WitsDescriptions expected{
        {"0108", "Bit Depth (measured)"},
        {"0713", "Inclination, degrees"},
        {"0824", "Gamma \xEF\xBF\xBD ray"},
    };
    EXPECT_EQ(*descriptions, expected);
    EXPECT_EQ(description_for_code(" 0713 "), "Inclination, degrees");
    EXPECT_EQ(description_for_code("0110"), "Unknown");

    // Cached until invalidated.
    write_descriptions("0110,Hole Depth\n");
    EXPECT_EQ(description_for_code("0110"), "Unknown");
    invalidate_wits_description_cache();
    EXPECT_EQ(description_for_code("0110"), "Hole Depth");

    // A missing file gives an empty map, not a null pointer.
    std::filesystem::remove(get_wits_desc_file_path());
    invalidate_wits_description_cache();
    EXPECT_TRUE(load_wits_descriptions()->empty());
    EXPECT_EQ(description_for_code("0110"), "Unknown");
}

}  // namespace vl
