// The gas chart object over models made in memory: its layout, the inch-per-hour zoom, the jump
// slider's preview and commit, the hit test of the CG Volts trace, the readout, and the settings
// it keeps for fields that a later load brings.

#include "charts/VL_GasChart.h"
#include "charts/gui/VL_GasChartEmbed.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vl::test {

namespace {

using Columns = std::vector<std::pair<std::string, std::vector<double>>>;

// Rows stand 6 s apart, which is 600 an hour, and row i has key 1000 + i. Keys that differ from
// row numbers expose a lookup that returns the row in place of the key.
DataModel model_of(std::size_t n, const Columns& columns, std::vector<std::string> extra_fields = {}) {
    DataModel m;
    const std::int64_t start = civil_seconds(CivilTime{2027, 1, 4, 9, 0, 0});
    for (std::size_t i = 0; i < n; ++i) {
        m.pkt_keys.push_back(static_cast<std::int64_t>(1000 + i));
        m.times.push_back(civil_from_seconds(start + static_cast<std::int64_t>(i) * 6));
    }
    for (const auto& [name, values] : columns) {
        m.column_names.push_back(name);
        m.columns.push_back(values);
        m.fields.push_back(name);
    }
    // These names get no column, so a model can name a field for which it holds no data.
    for (auto& f : extra_fields) {
        m.fields.push_back(std::move(f));
    }
    // Without rows both bounds are 0; the plain formula would give 999 as the end of an empty
    // window.
    m.window_start_pkt_key = n ? 1000 : 0;
    m.window_end_pkt_key = n ? static_cast<std::int64_t>(999 + n) : 0;
    return m;
}

ChartPointerEvent press(int x, int y) {
    return {ChartPointerEvent::Type::Press, 1, x, y};
}
ChartPointerEvent release(int x, int y) {
    return {ChartPointerEvent::Type::Release, 1, x, y};
}
// A motion names no button, so a slider has to remember from the press that it is being dragged.
ChartPointerEvent motion(int x, int y) {
    return {ChartPointerEvent::Type::Motion, 0, x, y};
}

std::pair<int, int> centre(const ChartRect& r) {
    return {r.left + r.width / 2, r.top + r.height / 2};
}

// The reference points into the chart's own vector, so setting checked acts on the chart itself.
// Fetch it again after anything that may rebuild the list. A missing label throws, which fails the
// test at once.
Checkbox& box_of(GasChartEmbed& chart, std::string_view label) {
    for (auto& b : chart.checkboxes) {
        if (b.label == label) {
            return b;
        }
    }
    throw std::runtime_error("no checkbox " + std::string(label));
}

}  // namespace

// Every test gets its own directory with a settings file in it, and charts built by make read and
// write that file. The base path and the globals belong to the whole process, so they are set
// before each test and put back after it.
class GasChartEmbedTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_globals_to_defaults();
        // The base path is set before the settings path is asked for. If the file cannot be made,
        // the fatal check in SetUp keeps the test body from running.
        set_base_path(dir.path());
        settings = get_chart_settings_file_path();
        ASSERT_TRUE(ensure_chart_settings_file(settings));
    }
    // Members outlive TearDown, so the base path has stopped pointing at the directory by the time
    // dir is destroyed.
    void TearDown() override {
        set_base_path({});
        reset_globals_to_defaults();
    }

    // The startup view is applied here, so tests begin with a chart that is ready for events. A
    // rate of 0 rows per hour is the default for tests that do not touch the inch boxes.
    std::unique_ptr<GasChartEmbed> make(DataModel model, double rows_per_hour = 0.0) {
        auto chart = std::make_unique<GasChartEmbed>(settings, nullptr, std::move(model), rows_per_hour);
        chart->apply_startup_view();
        return chart;
    }

    TempDir dir;
    std::filesystem::path settings;
};

TEST_F(GasChartEmbedTest, ADefaultJobLaysOutTwoColumnsOfSwitches) {
    DataModel job;
    job.fields = gas_chart_default_field_names();
    job.fields.insert(job.fields.begin() + 10, "CG_Vout");  // a job with rows offers it too
    auto chart = make(std::move(job));
    ASSERT_EQ(chart->offered_fields().size(), 44u);
    EXPECT_EQ(chart->panel_rect.width, PANEL_WIDTH_TWO_COLUMN);
    EXPECT_EQ(chart->output_rect, (ChartRect{30, 0, 770, 700}));
    EXPECT_EQ(chart->checkboxes.front().rect.left, 878);
    // The 44 switches and the three inch boxes make 47 places, so two columns need 24 rows, and
    // index 24 is the first place of the second column.
    EXPECT_EQ(chart->checkboxes[24].rect.left - chart->checkboxes[0].rect.left, 151) << "24 places a column";
    EXPECT_EQ(chart->checkboxes.front().label, "DrillDepth") << "depth fields first";
    // The last inch box is place 46. Less the 24 of the first column that leaves row 22, counted
    // from the top of the grid.
    EXPECT_EQ(chart->zoom_4_cb.rect.top, chart->checkboxes[0].rect.top + 22 * CHECKBOX_ROW_HEIGHT);

    auto bare = make(DataModel{});
    EXPECT_TRUE(bare->checkboxes.empty());
    EXPECT_EQ(bare->panel_rect.width, PANEL_WIDTH_SINGLE_COLUMN) << "only the three inch boxes";

    // The size asked for is below the minimum, so it is raised. The second, equal request ends at
    // the size the chart already has and reports no change.
    EXPECT_TRUE(chart->resize(300, 300));
    EXPECT_EQ(chart->height, MIN_SURFACE_HEIGHT);
    EXPECT_GE(chart->width, chart->panel_rect.width + 430);
    EXPECT_FALSE(chart->resize(300, 300));
    chart->tick({}, true);
    EXPECT_EQ(chart->get_surface().size(), QSize(chart->width, chart->height));
    chart->set_device_pixel_ratio(1.5);  // a display scaled to 150 %: same layout, sharper pixels
    chart->tick({}, true);
    EXPECT_EQ(chart->get_surface().size(), QSize(chart->width * 3 / 2, chart->height * 3 / 2));
    EXPECT_EQ(chart->get_surface().deviceIndependentSize(), QSizeF(chart->width, chart->height));
}

TEST_F(GasChartEmbedTest, InchBoxesSetTheZoomAndTheZoomSliderUnticksThem) {
    // At 600 rows an hour the one-inch box shows 10937 rows, a little over 18 hours. Twice the
    // inches per hour leave room for half the time, hence 5468 rows for the next box, and ticking
    // one box clears the other.
    auto chart = make(model_of(20000, {{"GasUnits", std::vector<double>(20000, 1.0)}}), 600.0);
    const auto [x1, y1] = centre(chart->zoom_1_cb.rect);
    chart->tick({press(x1, y1)}, false);
    EXPECT_TRUE(chart->zoom_1_cb.checked);
    EXPECT_DOUBLE_EQ(chart->zoom_slider.value, zoom_value_for_visible_rows(10937, 20000));
    const auto [x2, y2] = centre(chart->zoom_2_cb.rect);
    chart->tick({press(x2, y2)}, false);
    EXPECT_FALSE(chart->zoom_1_cb.checked);
    EXPECT_TRUE(chart->zoom_2_cb.checked);
    EXPECT_DOUBLE_EQ(chart->zoom_slider.value, zoom_value_for_visible_rows(5468, 20000));

    const auto [zx, zy] = centre(chart->zoom_slider.rect);
    // Press, motion and release arrive in one tick and are handled in that order. A zoom set by
    // hand no longer matches an inch scale, so the box loses its tick, and the new value is also
    // stored in the global.
    chart->tick({press(zx, zy), motion(zx, zy + 40), release(zx, zy + 40)}, false);
    EXPECT_FALSE(chart->zoom_2_cb.checked);
    EXPECT_DOUBLE_EQ(G_GasChartZoom.get(), chart->zoom_slider.value);

    // Going by the one-inch figure, four inches an hour would show about 2734 rows, more than the
    // 600 there are. The box still takes its tick, but the slider must keep exactly its old value.
    auto small = make(model_of(600, {{"GasUnits", std::vector<double>(600, 1.0)}}), 600.0);
    const double before = small->zoom_slider.value;
    const auto [sx, sy] = centre(small->zoom_4_cb.rect);
    small->tick({press(sx, sy)}, false);
    EXPECT_TRUE(small->zoom_4_cb.checked);
    EXPECT_EQ(small->zoom_slider.value, before) << "600 rows are too few to zoom by the hour";
}

TEST_F(GasChartEmbedTest, DraggingTheJumpSliderPreviewsEachKeyAndCommitsOnce) {
    auto chart = make(model_of(300, {{"GasUnits", std::vector<double>(300, 1.0)}}));
    // Keys 1 to 10001 span 10000, so a fraction of the slider turns into a key easily: 0 gives 1,
    // a quarter 2501 and half 5001. The range comes from this call and not from the model's own
    // keys.
    chart->sync_jump_slider_state(1, 10001, 10001);
    std::vector<std::int64_t> previews;
    std::vector<std::int64_t> commits;
    chart->on_jump_preview = [&](std::int64_t k) { previews.push_back(k); };
    chart->on_jump_commit = [&](std::int64_t k) { commits.push_back(k); };
    const ChartRect j = chart->jump_slider.rect;
    const int x = j.left + 5;
    // The press at the top already previews key 1. Only a changed key is reported after that, so
    // the list ends up with two entries for three events, and nothing is committed while the
    // button is down.
    chart->tick({press(x, j.top)}, false);
    chart->tick({motion(x, j.top)}, false);  // the same key: no new preview
    chart->tick({motion(x, j.top + j.height / 2)}, true);
    EXPECT_EQ(previews, (std::vector<std::int64_t>{1, 5001}));
    EXPECT_TRUE(commits.empty());
    // The preview texts are set in the middle of the drag so that the release has something to
    // clear.
    chart->set_jump_preview("1234.5", "2027-01-04 10:00:00");
    chart->tick({release(x, j.top + j.height / 2)}, false);
    EXPECT_EQ(commits, (std::vector<std::int64_t>{5001}));
    EXPECT_TRUE(chart->preview_depth().empty()) << "the preview ends with the drag";

    chart->tick({press(x, j.top + j.height / 4), release(x, j.top + j.height / 4)}, false);
    EXPECT_EQ(commits.back(), 2501) << "a press and release in one tick commits too";
}

TEST_F(GasChartEmbedTest, AClickNearTheCgVoltsTraceGivesItsRowsKey) {
    constexpr std::size_t n = 150;  // every row shown, 700 / 150 px each
    std::vector<double> volts(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Values repeat every ten rows, so neighbouring rows lie a ninth of the scale apart and a
        // click can be told from the rows around it.
        volts[i] = 1.0 + static_cast<double>(i % 10) / 10.0;  // 1.0 ... 1.9
    }
    auto chart = make(model_of(n, {{"GasUnits", std::vector<double>(n, 1.0)}, {"CG_Vout", volts}}));
    const ChartRect out = chart->output_rect;
    const int row = 37;  // volts 1.7
    // The middle of row 37: 37.5 * 700 / 150 = 175 px below the top.
    const int y = out.top + static_cast<int>((row + 0.5) * out.height / static_cast<double>(n));
    // The scale runs from the smallest value, 1.0, to the largest, 1.9. The value 1.7 sits at 7/9
    // of the 719 px to the right of the 50 px depth strip, which is 559 px.
    const int trace_x = out.left + 50 + static_cast<int>((1.7 - 1.0) / 0.9 * (out.width - 50 - 1));
    EXPECT_EQ(chart->pkt_key_at_cg_volts_trace_click(trace_x, y), std::nullopt) << "the trace is not ticked";
    box_of(*chart, "CG_Vout").checked = true;
    EXPECT_EQ(chart->pkt_key_at_cg_volts_trace_click(trace_x, y), 1000 + row);
    // A click need not hit the line: 29 px away still counts and 32 px does not. The strip is
    // ruled out separately, up to its last pixel at 49.
    EXPECT_EQ(chart->pkt_key_at_cg_volts_trace_click(trace_x - 29, y), 1000 + row);
    EXPECT_EQ(chart->pkt_key_at_cg_volts_trace_click(trace_x + 32, y), std::nullopt);
    EXPECT_EQ(chart->pkt_key_at_cg_volts_trace_click(out.left + 49, y), std::nullopt) << "in the depth strip";
}

TEST_F(GasChartEmbedTest, TheReadoutFallsBackToTheLagDepths) {
    // Drilling depth is missing in one row only, the one under the pointer, so the readout has to
    // look further there and take the lag depth, rounded from 1500.26.
    std::vector<double> drill(700, 1500.0);
    drill[350] = GAS_CHART_NO_VALUE;
    auto chart = make(model_of(700, {{"DrillDepth", drill},
                                     {"TimeLagDepth", std::vector<double>(700, 1500.26)},
                                     {"GasUnits", std::vector<double>(700, 12.25)},
                                     {"C1_GU", std::vector<double>(700, 3.0)}}));
    // With 700 rows on 700 px, y 350 is row 350. At 6 s a row that is 2100 s, or 35 minutes, after
    // 09:00.
    chart->zoom_slider.value = 0.0;  // all 700 rows, one pixel each
    box_of(*chart, "C1_GU").checked = true;
    const auto r = chart->get_depth_at_position(chart->output_rect.left + 100, 350);
    EXPECT_EQ(r.depth, "1500.3");
    EXPECT_EQ(r.depth_field, "TimeLagDepth");
    // 12.25 lies exactly between two tenths and goes to the even one, 12.2.
    EXPECT_EQ(r.gas_units, "12.2");
    EXPECT_EQ(r.datetime, "2027-01-04 09:35:00");
    EXPECT_EQ(r.values, (std::vector<std::pair<std::string, std::string>>{{"C1_GU", "3.0"}}));
    EXPECT_FALSE(chart->get_depth_at_position(5, 350).depth) << "outside the chart area";

    // With all the depth switches off, the next tick has to turn DrillDepth back on, or the rows
    // would have no depth to be read against.
    for (auto& b : chart->checkboxes) {
        if (is_depth_field(b.label)) {
            b.checked = false;
        }
    }
    chart->tick({}, true);
    EXPECT_TRUE(box_of(*chart, "DrillDepth").checked) << "a depth scale is always shown";
}

TEST_F(GasChartEmbedTest, SettingsOfFieldsTheJobDoesNotOfferSurviveAndReturnWithThem) {
    {
        // The inner block closes the stream, so both lines are on disk before a chart reads the
        // file. After the name come red, green, blue, the automatic flag, the two limits and the
        // tick: CG_Vout gets colour 10, 20, 30, a fixed range of 0.5 to 4.5 and a tick.
        std::ofstream out(settings, std::ios::app);
        out << "CG_Vout:10,20,30,0,0.5,4.5,1\nFooTrace:1,2,3,0,7.0,9.0,1\n";
    }
    DataModel empty;
    empty.fields = gas_chart_default_field_names();  // an empty job offers no CG_Vout
    auto chart = make(std::move(empty));
    // The unknown trace stays out of the chart's tables, yet its line has to come through the save
    // unchanged. Writing out just the known fields would lose it.
    ASSERT_FALSE(chart->field_range_settings.contains("FooTrace"));
    ASSERT_TRUE(chart->save_settings());
    const std::string saved = read_text(settings);
    EXPECT_NE(saved.find("FooTrace:1,2,3,0,7.0,9.0,1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("GasUnits:255,0,0,0,0.0,2000.0,1"), std::string::npos);

    // The new model brings a CG_Vout column, and with it the colour, range and tick from the file
    // must take effect. The reload also leaves a number of light frames to draw.
    chart->apply_reloaded_data(
        model_of(700, {{"GasUnits", std::vector<double>(700, 1.0)}, {"CG_Vout", std::vector<double>(700, 1.2)}}), 0.0);
    EXPECT_EQ(*chart->field_colors_override.find("CG_Vout"), (Rgb{10, 20, 30}));
    EXPECT_EQ(*chart->field_range_settings.find("CG_Vout"), (TraceRange{false, 0.5, 4.5}));
    EXPECT_TRUE(box_of(*chart, "CG_Vout").checked);
    EXPECT_EQ(chart->light_frames_pending(), LIGHT_FRAMES_AFTER_RELOAD);
}

TEST_F(GasChartEmbedTest, AFileSavedWithAByteOrderMarkKeepsItsFirstTraceThroughASave) {
    // A Windows editor put the mark before the operator's DrillDepth line.
    const std::string& defaults = default_chart_settings_text();
    const std::string drill_depth = "DrillDepth:10,20,30,0,100.0,5000.0,1";
    // The operator's line replaces the first line of the defaults, and the three bytes of the mark
    // go in front of it. Cutting after the first newline keeps the other default lines.
    write_text(settings, "\xEF\xBB\xBF" + drill_depth + "\n" + defaults.substr(defaults.find('\n') + 1));
    DataModel empty;
    empty.fields = gas_chart_default_field_names();
    auto chart = make(std::move(empty));
    EXPECT_EQ(*chart->field_colors_override.find("DrillDepth"), (Rgb{10, 20, 30}));
    EXPECT_EQ(*chart->field_range_settings.find("DrillDepth"), (TraceRange{false, 100.0, 5000.0}));

    ASSERT_TRUE(chart->save_settings());
    std::istringstream saved(read_text(settings));
    std::vector<std::string> depth_lines;
    for (std::string line; std::getline(saved, line);) {
        // Searching anywhere in the line also catches a DrillDepth line with the mark still in
        // front, and a second one written beside the first. The comparison below then fails for
        // either.
        if (line.find("DrillDepth:") != std::string::npos) {
            // The file may have Windows line ends, and getline leaves the carriage return in
            // place, so it is cut off before comparing.
            depth_lines.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
        }
    }
    EXPECT_EQ(depth_lines, std::vector<std::string>{drill_depth});
}

}  // namespace vl::test
