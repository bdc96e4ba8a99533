/*
 * Pins down how the chart settings text is read, defaulted, merged and written back. The text is a
 * list of `name:values` lines, and parsing sorts them into ordered tables of colours, ranges and
 * states plus the options. The plain tests work on strings and tables alone, while the fixture
 * tests share one settings path that they write, damage and remove between steps. Within a fixture
 * test the steps build on each other, because each check reads the file the step before it left.
 */
#include "charts/VL_GasChartSettings.h"

#include "core/store/VL_StoreFixture.h"

#include <gtest/gtest.h>

namespace vl::test {

namespace {

// Makes the dependent folder after the base set-up, so a test can write a settings file by hand
// before any save has run. The path is asked for at each use and not stored.
class ChartSettingsFile : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ensure_dependent_dir();
    }
    std::filesystem::path file() const { return get_chart_settings_file_path(); }
};

}  // namespace

TEST(ChartSettingsLines, EachLineFormAndItsRepairs) {
    // The number of values decides the form: one is a state, three a colour, seven a colour, an
    // automatic flag, two bounds and a state. So the CO2 line gives colour 255,0,0 from 300,-5,0,
    // an automatic range 0 to 100 from the flag x, and the state true.
    const ChartSettings s = parse_chart_settings_text(
        "# operator's notes\n"
        "GasUnits:255,0,0\n"
        "CO2:300,-5,0,x,0,100,1\n"
        "Oxygen:0,0,255,0,25,0,0\n"
        "DC_Volts:1,2,3,1,low,16,1\n"
        "Flow_lph:1.5,2,3,1,0,1,1\n"
        "ROP_Ft_Hr:1,2,3,1,0,1,1\r\n"
        "ROP_Ft_Hr:9,9,9\n"
        "1\" Per Hour:yes\n"
        "2\" Per Hour:0\n"
        "Two:1,2\n"
        "Empty:\n"
        ":1\n"
        "no colon here\n"
        "InchesPerHourDisplayCorrection:x\n");
    EXPECT_EQ(*s.colors.find("GasUnits"), (Rgb{255, 0, 0}));
    EXPECT_FALSE(s.ranges.contains("GasUnits"));
    EXPECT_FALSE(s.states.contains("GasUnits"));
    EXPECT_EQ(*s.colors.find("CO2"), (Rgb{255, 0, 0})) << "colour parts are clamped";
    EXPECT_EQ(*s.ranges.find("CO2"), (TraceRange{true, 0.0, 100.0})) << "an unknown flag counts as automatic";
    EXPECT_TRUE(*s.states.find("CO2"));
    EXPECT_EQ(*s.ranges.find("Oxygen"), (TraceRange{false, 25.0, 0.0})) << "a reversed range is kept as written";
    EXPECT_FALSE(s.ranges.contains("DC_Volts")) << "a bad bound drops the range";
    EXPECT_TRUE(s.colors.contains("DC_Volts")) << "but keeps the colour";
    EXPECT_FALSE(s.colors.contains("Flow_lph")) << "colours are whole numbers";
    EXPECT_EQ(*s.colors.find("ROP_Ft_Hr"), (Rgb{9, 9, 9})) << "the later line wins";
    // Flow_lph was dropped and takes no place, so the colours stand as GasUnits 0, CO2 1, Oxygen
    // 2, DC_Volts 3, ROP_Ft_Hr 4.
    EXPECT_EQ(s.colors.entries()[3].first, "DC_Volts");
    EXPECT_EQ(s.colors.entries()[4].first, "ROP_Ft_Hr") << "in the place of the first";
    EXPECT_TRUE(*s.states.find("1\" Per Hour"));
    EXPECT_FALSE(*s.states.find("2\" Per Hour"));
    // Two values match no line form, Empty has no value and the last has no name, so none of them
    // may leave an entry.
    for (const char* name : {"Two", "Empty", ""}) {
        EXPECT_FALSE(s.states.contains(name) || s.colors.contains(name)) << name;
    }
    EXPECT_TRUE(s.options.empty()) << "a correction that is no number is skipped";
}

TEST(ChartSettingsLines, TheBuiltInTextReadsBackAsItsTable) {
    const std::string& text = default_chart_settings_text();
    // The 46 colours and the closing correction account for 47 lines; the other three carry no
    // colour, the 4" box among them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
    EXPECT_TRUE(text.starts_with("DrillDepth:0,0,255,1,0.0,0.0,1\nBitDepth:255,128,64,1,0.0,0.0,0\n"));
    EXPECT_NE(text.find("\nFlow_lph:255,128,0,0,-125.0,125.0,0\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("4\" Per Hour:0\nInchesPerHourDisplayCorrection:2.5\n"));
    const ChartSettings s = default_chart_settings();
    EXPECT_EQ(s.colors.size(), 46u);
    EXPECT_FALSE(s.colors.contains("CG_Vout"));
    // A full round trip: it holds only while the tables keep the order of the lines and numbers
    // are written in the same form, such as 0.0 and -125.0.
    EXPECT_EQ(format_chart_settings(s.colors, s.ranges, s.states, 2.5), text);
}

TEST_F(ChartSettingsFile, MissingDamagedAndNonUtf8Files) {
    EXPECT_EQ(load_field_colors(file()), default_chart_settings().colors) << "missing: the built-in tables";
    // True means the file was written and false that one was already there, so the colour load
    // above left no file behind.
    EXPECT_TRUE(ensure_chart_settings_file(file()));
    EXPECT_FALSE(ensure_chart_settings_file(file()));
    EXPECT_EQ(read_text(file()), default_chart_settings_text());

    // The correction is held between 0.5 and 10: 20 comes back as 10 and 0.1 as 0.5, while 3.25
    // passes unchanged. Text that is no number gives 2.5.
    const std::pair<const char*, double> corrections[] = {{"20", 10.0}, {"0.1", 0.5}, {"3.25", 3.25}, {"x", 2.5}};
    for (const auto& [value, expected] : corrections) {
        write_text(file(), std::string("InchesPerHourDisplayCorrection:") + value + "\n");
        EXPECT_EQ(load_inches_per_hour_display_correction(file()), expected) << value;
    }

    // With no file the chart was made from the built-in text, and a save keeps its scales.
    std::filesystem::remove(file());
    ASSERT_TRUE(save_chart_settings({}, {}, {}, file(), 2.5));
    EXPECT_EQ(*parse_chart_settings_file(file()).ranges.find("Oxygen"), (TraceRange{false, 0.0, 25.0}));

    // Bytes that are no UTF-8 are replaced; the lines around them still read.
    write_text(file(), "GasUnits:255,0,0,0,0,2000,1\nCG\xff\xfeVolts:1,2,3\nBad:1,2,3\xc3\n\x80\x81\nOxygen:1\n");
    // Each stray byte turns into one replacement character, so the two inside the CG name give two
    // of them. The 3 followed by a stray byte is no longer a number and costs that line its
    // colour. Oxygen has a state only, which leaves two colours.
    const ChartSettings s = parse_chart_settings_file(file());
    EXPECT_EQ(*s.ranges.find("GasUnits"), (TraceRange{false, 0.0, 2000.0}));
    ASSERT_TRUE(s.colors.contains("CG\xEF\xBF\xBD\xEF\xBF\xBDVolts"));
    EXPECT_FALSE(s.colors.contains("Bad")) << "a damaged number spoils only its line";
    EXPECT_EQ(s.colors.size(), 2u);
    EXPECT_TRUE(*s.states.find("Oxygen"));
}

TEST_F(ChartSettingsFile, ASaveKeepsTheScalesOfEveryNameTheChartDoesNotHold) {
    // The operator's file: fixed scales for gas and a WITS trace, the 2" box ticked.
    write_text(file(),
               "GasUnits:255,0,0,0,0.0,500.0,1\n"
               "WITSA:0,128,255,0,10.0,90.0,1\n"
               "2\" Per Hour:1\n"
               "InchesPerHourDisplayCorrection:3.0\n");

    // A chart made on an empty job holds the file's colours but no trace switch, so no range or
    // state; pressing OK saves what it holds.
    NamedTable<Rgb> colors = load_field_colors(file());
    NamedTable<TraceRange> ranges;
    NamedTable<bool> states;
    // Each inch box is held as off, so the 2" box ticked in the file must come back off, unlike
    // the names that are missing from these tables.
    for (const auto label : INCH_PER_HOUR_BOX_LABELS) {
        states.put(label, false);
    }
    ASSERT_TRUE(save_chart_settings(colors, ranges, states, file(), 3.0));
    const ChartSettings after = parse_chart_settings_file(file());
    EXPECT_EQ(*after.ranges.find("GasUnits"), (TraceRange{false, 0.0, 500.0}));
    EXPECT_EQ(*after.ranges.find("WITSA"), (TraceRange{false, 10.0, 90.0}));
    EXPECT_TRUE(*after.states.find("GasUnits"));
    EXPECT_TRUE(*after.states.find("WITSA"));
    EXPECT_FALSE(*after.states.find("2\" Per Hour")) << "what the chart holds is saved as held";
    EXPECT_EQ(load_inches_per_hour_display_correction(file()), 3.0);

    // A later load brings GasUnits and a field the file does not name: the first takes its saved
    // colour and range, the other an automatic range and no colour (the trace palette's).
    NamedTable<Rgb> held_colors;
    NamedTable<TraceRange> held_ranges;
    adopt_saved_trace_settings(held_colors, held_ranges, {"GasUnits", "CG_Vout"}, after, std::nullopt);
    EXPECT_EQ(*held_colors.find("GasUnits"), (Rgb{255, 0, 0}));
    EXPECT_EQ(*held_ranges.find("GasUnits"), (TraceRange{false, 0.0, 500.0}));
    EXPECT_FALSE(held_colors.contains("CG_Vout"));
    EXPECT_EQ(*held_ranges.find("CG_Vout"), TraceRange{});
    // CG_Vout already holds a range from the call above and still gets its colour here: the two
    // are filled in separately, and only a given fallback supplies a colour the file lacks.
    adopt_saved_trace_settings(held_colors, held_ranges, {"CG_Vout"}, after, GAS_CHART_UNNAMED_TRACE_COLOR);
    EXPECT_EQ(*held_colors.find("CG_Vout"), GAS_CHART_UNNAMED_TRACE_COLOR) << "grey when the chart is made";

    // A scale the chart does hold is saved as changed; a comment is gone after the save.
    write_text(file(), "# note\n" + read_text(file()));
    held_ranges.put("GasUnits", TraceRange{true, 0.0, 0.0});
    NamedTable<bool> held_states;
    held_states.put("GasUnits", false);
    ASSERT_TRUE(save_chart_settings(held_colors, held_ranges, held_states, file(), std::nullopt));
    const std::string text = read_text(file());
    EXPECT_EQ(text.find('#'), std::string::npos);
    const ChartSettings again = parse_chart_settings_file(file());
    EXPECT_EQ(*again.ranges.find("GasUnits"), (TraceRange{true, 0.0, 0.0}));
    EXPECT_FALSE(*again.states.find("GasUnits"));
    EXPECT_EQ(*again.ranges.find("WITSA"), (TraceRange{false, 10.0, 90.0}));
    // The order is GasUnits and CG_Vout from the chart, and only then names such as WITSA that the
    // file alone knows.
    EXPECT_EQ(again.colors.entries().front().first, "GasUnits") << "the chart's names first, in its order";
}

TEST_F(ChartSettingsFile, AFailedSaveLeavesTheFileAndTellsTheOperator) {
    // The folder cannot be written: a file stands where DEPENDENT should be.
    std::filesystem::remove_all(get_dependent_dir());
    write_text(get_dependent_dir(), "not a folder");
    NamedTable<Rgb> colors;
    colors.put("GasUnits", Rgb{1, 2, 3});
    EXPECT_FALSE(save_chart_settings(colors, {}, {}, file(), 2.5));
    bool told = false;
    // The failure has to reach the console in the error style as well as the return value, so both
    // parts of the entry are compared.
    for (const auto& [style, line] : console) {
        told = told || (style == "error" && line.find("Gas chart settings not saved") != std::string::npos);
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(read_text(get_dependent_dir()), "not a folder");
}

TEST(ChartSettingsStates, FileThenBuiltInThenDepthAndGas) {
    NamedTable<bool> file;
    file.put("Oxygen", false);
    file.put("4\" Per Hour", true);
    // The result is an optional, so a stored false and no answer at all are different outcomes.
    // The file is asked first and then the built-in table; a name in neither, like CG_Vout, gives
    // no value.
    EXPECT_EQ(saved_trace_checkbox_state("Oxygen", file), false);
    EXPECT_EQ(saved_trace_checkbox_state("GasUnits", file), true) << "built in";
    EXPECT_EQ(saved_trace_checkbox_state("CO2", file), false) << "built in";
    EXPECT_EQ(saved_trace_checkbox_state("CG_Vout", file), std::nullopt) << "keeps its state";
    EXPECT_TRUE(saved_inch_box_state("4\" Per Hour", file));
    EXPECT_FALSE(saved_inch_box_state("1\" Per Hour", file));
}

}  // namespace vl::test
