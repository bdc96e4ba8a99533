/*
 * Checks how a stored chromatograph cycle is read, analysed, drawn and put into words. A synthetic
 * cycle with seven known peaks goes through parse_block_data(), and its samples then feed
 * analyse_cycle(), render_trace() and the two line builders. The CycleView tests reach the same
 * functions through the database: load_cg_record() picks a record and sets the shared position and
 * cycle number, on which the view functions called afterwards depend.
 */
#include "charts/VL_ChartsFixture.h"

#include "core/runtime/VL_Numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl::test {

namespace {

// Sample index of each apex, C1 to NC5. They lie five samples apart, so the windows of one sample
// either side never meet.
constexpr std::array<int, 7> PEAK_SAMPLE{4, 9, 14, 19, 24, 29, 34};
constexpr std::array<double, 7> PEAK_HEIGHT{2.0, 1.2, 0.9, 0.5, 0.6, 0.3, 0.25};
// Volts far from any peak. Sample 2, which serves as the baseline, lies only two samples before C1
// and still holds about 0.034 V of it, so the tests take the baseline from the sample and not from
// this constant.
constexpr double BASE_VOLTS = 0.3;
/// Samples; neighbouring peaks do not overlap.
constexpr double PEAK_SIGMA = 0.7;

/// A 40-sample cycle (6 s apart) with seven Gaussian peaks, the counter digit counting the peaks
/// reached and the window digit naming the component within a sample of its peak.
std::vector<std::string> seven_peak_tokens(std::size_t n = 40) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < n; ++i) {
        double volts = BASE_VOLTS;
        int seen = 0;
        int window = 0;
        for (std::size_t k = 0; k < 7; ++k) {
            const double d = static_cast<double>(i) - PEAK_SAMPLE[k];
            volts += PEAK_HEIGHT[k] * std::exp(-d * d / (2 * PEAK_SIGMA * PEAK_SIGMA));
            seen += PEAK_SAMPLE[k] <= static_cast<int>(i) ? 1 : 0;
            window = std::abs(d) <= 1 ? static_cast<int>(k) + 1 : window;
        }
        // Five decimals of volts are followed by the two digits. The C1 apex at sample 4 gives 0.3
        // + 2.0 volts, counter 1 and window 1, hence "2.3000011".
        tokens.push_back(fmt::format("{:.5f}{}{}", volts, seen, window));
    }
    return tokens;
}

std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        out += out.empty() ? t : "," + t;
    }
    return out;
}

ChromatographRecord record_with(std::int64_t pkt_num, std::string block) {
    ChromatographRecord r;
    r.PktNum = pkt_num;
    r.SerNo = 5123;
    // Packed as year, month, day, hour, minute and second with two digits each; the summary shows
    // it as 2024/03/05 14:07:09.
    r.PktDateTime = 240305140709;
    // The counter equals the key, which lets a test tell from the cycle number which record is
    // loaded.
    r.CG_Cycle_Counter = static_cast<double>(pkt_num);
    r.CG_Temp_f = 180.04;
    r.CG_Prs_mmHg = 1100.26;
    r.Gas_Units = 12.25;
    r.O2_Percent = 20.9;
    r.CO2_Percent = 0.0456;
    r.C1_GU = 1.0;
    r.C2_GU = 1.0;
    r.C3_GU = 1.0;
    r.IC4_GU = r.NC4_GU = r.IC5_GU = r.NC5_GU = 0.0;
    r.C1PeakTime = 30.7;
    r.PeakCount = 7;
    r.BlockData = std::move(block);
    return r;
}

int count_colour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixel(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

// The whole line must match, its colour key as well as its text.
bool has(const std::vector<CycleDataLine>& lines, const CycleDataLine& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

using CycleView = ChartsTest;

}  // namespace

TEST(CycleSamples, CorruptAndOverRangeSamplesTakeThePreviousOne) {
    // Brackets and blanks are dropped, and the empty item between two commas is no sample at all,
    // so five items leave four tokens. The volts are read from the whole token: the counter and
    // window digits remain as the sixth and seventh decimals, and "1.3000010" gives 1.300001.
    const CycleSamples s = parse_block_data("[1.2345600, 9.9990000,x,,1.3000010]");
    EXPECT_EQ(s.tokens, (std::vector<std::string>{"1.2345600", "1.2345600", "1.2345600", "1.3000010"}));
    EXPECT_EQ(s.volts, (std::vector<double>{1.23456, 1.23456, 1.23456, 1.300001}));
    const CycleSamples first_bad = parse_block_data("x,0.5000000");
    EXPECT_EQ(first_bad.tokens.front(), "x") << "the first sample is never repaired";
    // With no earlier sample to copy, the unreadable first one counts as 0 volts but keeps its
    // place, so the time of later samples does not shift.
    EXPECT_EQ(first_bad.volts, (std::vector<double>{0.0, 0.5}));
    // The word None is one unreadable sample, not an empty cycle.
    EXPECT_EQ(parse_block_data("None").size(), 1u);
}

TEST(CycleSamples, AnalysisOfSevenPeaks) {
    const CycleSamples s = parse_block_data(joined(seven_peak_tokens()));
    const CycleAnalysis a = analyse_cycle(s, 6.0);
    // The baseline is the third sample rounded to five decimals, which removes the two digits
    // behind the volts.
    EXPECT_EQ(a.baseline, std::round(s.volts[2] * 1e5) / 1e5);
    // Forty samples span 39 intervals, so the cycle lasts 234 s and not 240.
    EXPECT_EQ(a.duration_sec, 39 * 6.0);
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(a.peak_volts[k], s.volts[PEAK_SAMPLE[k]]) << "peak volts at the sample the counter reaches " << k + 1;
        EXPECT_EQ(a.offset[k], s.volts[PEAK_SAMPLE[k]] - a.baseline) << k;
        // In a symmetric peak the rise into the apex and the fall out of it are equally steep:
        // the earlier step, the rise, stands.
        const double rise = PEAK_HEIGHT[k] * (1 - std::exp(-1 / (2 * PEAK_SIGMA * PEAK_SIGMA))) / 6.0;
        // For C1 the rise is 2.0 * (1 - 0.3604) / 6, about 0.213 V/s. The tolerance is needed
        // because the counter and window digits in the sixth and seventh decimals also enter the
        // difference of two samples.
        EXPECT_NEAR(a.slope_max[k], rise, 1e-5) << k;
    }
    EXPECT_EQ(analyse_cycle(s, 0.0).slope_max, (std::array<double, 7>{})) << "no interval, no slopes";
}

TEST(CycleSamples, TraceImageDrawsPeakMarksUpToTheCyclesPeakCount) {
    const CycleSamples s = parse_block_data(joined(seven_peak_tokens()));
    const QImage image = render_trace(s, 12);
    ASSERT_EQ(image.size(), QSize(TRACE_WIDTH, TRACE_HEIGHT));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0)) << "frame";
    EXPECT_EQ(image.pixel(250, 120), qRgb(255, 255, 255));

    // Scale as drawn: the largest sample plus 0.01 at the top, the baseline 5 % up or more.
    const double hi = *std::max_element(s.volts.begin(), s.volts.end()) + 0.01;
    const double baseline = analyse_cycle(s, 6.0).baseline;
    // Solving (baseline - lo) / (hi - lo) = 0.05 for lo gives the last term. Here hi is about 2.31
    // and the baseline 0.334, so that term is about 0.23; it is below the smallest sample less
    // 0.01, about 0.29, and sets the scale.
    const double lo = std::max(
        0.0, std::min(*std::min_element(s.volts.begin(), s.volts.end()) - 0.01, (baseline - 0.05 * hi) / 0.95));
    // The baseline is drawn near y 665. Fifty pixels further down would be about 715, so the limit
    // of 694 applies and keeps the mark above the bottom frame.
    const int mark_bottom = std::min(static_cast<int>(700 - 700 * (baseline - lo) / (hi - lo)) + 50, 694);
    // The first sample lies at x 6 and the last, number 39, at x 494.
    auto mark_x = [](int sample) { return static_cast<int>(6 + sample * 488.0 / 39); };
    const QRgb darkorange = qRgb(0xff, 0x8c, 0x00);
    const QRgb fuchsia = qRgb(0xff, 0x00, 0xff);
    EXPECT_EQ(image.pixel(mark_x(PEAK_SAMPLE[0]), mark_bottom - 4), darkorange) << "C1 mark";
    EXPECT_NE(image.pixel(mark_x(PEAK_SAMPLE[0]), mark_bottom + 4), darkorange) << "the mark ends 50 px below";
    EXPECT_EQ(image.pixel(mark_x(PEAK_SAMPLE[2]), mark_bottom - 4), fuchsia) << "C3 mark";

    // A cycle whose last sample counts two peaks marks no third one.
    auto tokens = seven_peak_tokens();
    // Character 7 is the counter digit, behind the seven characters of the volts. Only the last
    // sample is changed and the earlier ones still count up to seven, so the final digit alone
    // must hold back the later marks.
    tokens.back()[7] = '2';
    const QImage two = render_trace(parse_block_data(joined(tokens)), 12);
    EXPECT_EQ(two.pixel(mark_x(PEAK_SAMPLE[0]), mark_bottom - 4), darkorange);
    EXPECT_NE(two.pixel(mark_x(PEAK_SAMPLE[2]), mark_bottom - 4), fuchsia);
}

TEST(CycleSamples, TenSamplesDrawOnlyTheLabelsElevenTheTrace) {
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(count_colour(render_trace(parse_block_data(joined(seven_peak_tokens(10))), 3), blue), 0);
    // The graph is 488 pixels wide from the first sample to the last, so more than 400 blue pixels
    // cannot come from a short stretch of line.
    EXPECT_GT(count_colour(render_trace(parse_block_data(joined(seven_peak_tokens(11))), 3), blue), 400)
        << "the baseline runs across the graph";
}

TEST(CycleSamples, TimeAxis) {
    // One hundred samples last 99 intervals. The right end of the graph, x 494, is the full 594 s,
    // and a position outside the graph is held at the nearer end.
    EXPECT_EQ(seconds_at_trace_x(494, 99 * 6.0), 594.0);
    EXPECT_EQ(seconds_at_trace_x(497, 99 * 6.0), 594.0);
    EXPECT_EQ(seconds_at_trace_x(0, 99 * 6.0), 0.0);
    EXPECT_EQ(seconds_at_trace_x(250, 0.0), 0.0);
}

TEST(CycleSamples, SummaryAndAnalysisLines) {
    const ChromatographRecord r = record_with(7, joined(seven_peak_tokens()));
    const CycleSamples s = parse_block_data(*r.BlockData);
    // Slot 0 is unused; C1 is slot 1 and C2 slot 2, as in the expected times below.
    std::array<double, 8> cal{0, 1.0, 1.25, 0, 0, 0, 0, 0};
    const auto summary = summary_lines(&r, s, 7, cal);
    EXPECT_EQ(summary.front(), (CycleDataLine{"Injection Time: 2024/03/05 14:07:09", "default"}));
    // One gas unit counts as 100 ppm, and 12.25 prints as 12.2 because it lies exactly halfway and
    // goes to the even digit. Three equal gases have 33.3 % each, and NPentane shows the 0.1 %
    // missing from 100 although its own value is 0.
    for (const auto& line :
         {CycleDataLine{"Ser Num: 5123", "default"}, CycleDataLine{"Col Temp: 180.0F", "default"},
          CycleDataLine{"Col Prs: 1100.3 mmHg", "default"}, CycleDataLine{"Gas Units:12.2 - 1225ppm", "gas_units"},
          CycleDataLine{"Oxygen%: 20.9%", "o2"}, CycleDataLine{"CO2%: 0.046", "co2"},
          CycleDataLine{" Methane : 1.0GU - 100ppm - 33.3%", "c1"},
          CycleDataLine{" IButane : 0.0GU - 0ppm - 0.0%", "ic4"},
          CycleDataLine{" NPentane: 0.0GU - 0ppm - 0.1%", "nc5"}, CycleDataLine{" C2  Cal Factor: 1.25000", "c2"},
          CycleDataLine{" IC4 Cal Factor: 0.00000", "ic4"}}) {
        EXPECT_TRUE(has(summary, line)) << line.text;
    }
    std::array<double, 8> expected{0, 31.9, 0, 0, 0, 0, 0, 0};
    const CycleAnalysis a = analyse_cycle(s, 6.0);
    const auto analysis = analysis_lines(&r, s, a, expected);
    EXPECT_TRUE(has(analysis, CycleDataLine{"     Baseline Volts: " + format_number(a.baseline), "default"}));
    // Both times are cut, not rounded: 31.9 shows as 31 and the record's 30.7 as 30.
    for (const auto& line :
         {CycleDataLine{" C1  Expected Peak Seconds: 31", "c1"}, CycleDataLine{" C1  Measured Peak Seconds: 30", "c1"},
          CycleDataLine{"     Good Peak Count: 7", "default"},
          CycleDataLine{
              " C1  Peak Volts: " + format_fixed(a.peak_volts[0], 4) + " Offset: " + format_fixed(a.offset[0], 7),
              "c1"}}) {
        EXPECT_TRUE(has(analysis, line)) << line.text;
    }
    // All gases 0: every share 0.0 %.
    ChromatographRecord none = r;
    none.C1_GU = none.C2_GU = none.C3_GU = 0.0;
    EXPECT_TRUE(has(summary_lines(&none, s, 7, cal), {" Methane : 0.0GU - 0ppm - 0.0%", "c1"}));
    // Ten samples or fewer: the two "not enough" lines and an empty right column.
    const CycleSamples short_cycle = parse_block_data(joined(seven_peak_tokens(10)));
    EXPECT_EQ(summary_lines(&r, short_cycle, 7, cal),
              (std::vector<CycleDataLine>{{"Not enough data from CG cycle 7 to graph", "default"},
                                          {"Total Data Points Seen: 10", "default"}}));
    // The analysis passed in is that of the full cycle, so it is the sample count alone that
    // empties the column.
    EXPECT_TRUE(analysis_lines(&r, short_cycle, a, expected).empty());
}

TEST_F(CycleView, AnEmptyTableGivesTheEmptyView) {
    // Leftover values that the failed load must set back to 0.
    G_CurrentCGRecordIndex.set(4);
    G_CGViewCycleNum.set(9);
    EXPECT_FALSE(load_cg_record("last"));
    EXPECT_EQ(G_CGRecordCount.get(), 0);
    EXPECT_EQ(G_CurrentCGRecordIndex.get(), 0);
    EXPECT_EQ(G_CGViewCycleNum.get(), 0.0);
    EXPECT_EQ(cycle_data_summary_lines(),
              (std::vector<CycleDataLine>{{"Not enough data from CG cycle 0 to graph", "default"},
                                          {"Total Data Points Seen: 0", "default"}}));
    EXPECT_TRUE(cycle_data_analysis_lines().empty());
    EXPECT_EQ(render_trace_image().size(), QSize(TRACE_WIDTH, TRACE_HEIGHT));
    EXPECT_EQ(writeetime_block_reason(), "No chromatograph records loaded.");
    // Positions start at 1, so 0 means that there is no record.
    EXPECT_EQ(find_cg_record_index_for_pkt_key(150), 0);
}

TEST_F(CycleView, TheLowestScaleLabelStandsWholeAboveTheFrame) {
    ASSERT_TRUE(insert_vl_chromatograph(db, record_with(100, joined(seven_peak_tokens()))));
    ASSERT_TRUE(load_cg_record("last"));
    const QImage image = render_trace_image();
    // Rows between the second grid line (y 630) and the frame (y 696) that hold label ink, at the
    // labels' place right of the trace.
    int inked_rows = 0;
    for (int y = 632; y < 696; ++y) {
        for (int x = 445; x < 490; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Accepts neutral grey ink only. White paper and the orange and fuchsia marks are too
            // bright in red, while the black frame and the blue baseline have too little of it.
            if (c.red() < 235 && std::abs(c.red() - c.blue()) < 24 && c.red() > 40) {
                ++inked_rows;
                // One pixel is enough for a row; without the break the count would be of pixels
                // and not of rows.
                break;
            }
        }
    }
    EXPECT_GE(inked_rows, 7);
}

TEST_F(CycleView, PositionsAndKeysFindTheirRecords) {
    const std::string block = joined(seven_peak_tokens());
    for (const std::int64_t pkt_num : {100, 200, 300}) {
        ASSERT_TRUE(insert_vl_chromatograph(db, record_with(pkt_num, block)));
    }
    // A key finds the first record at or after it, so 150 leads to record 200 at position 2. A key
    // past the end gives the last record, and 0 or less gives none.
    const std::pair<std::int64_t, std::int64_t> keys[] = {{150, 2}, {350, 3}, {100, 1}, {1, 1}, {0, 0}, {-5, 0}};
    for (const auto& [key, position] : keys) {
        EXPECT_EQ(find_cg_record_index_for_pkt_key(key), position) << key;
    }
    // Numbers lose their fraction and are then held between 1 and the record count; text other
    // than "last" goes to the first record.
    const std::pair<std::string_view, std::int64_t> positions[] = {{"0", 1},  {"-3", 1},   {"2", 2},  {"2.9", 2},
                                                                   {"99", 3}, {"last", 3}, {"abc", 1}};
    for (const auto& [where, position] : positions) {
        ASSERT_TRUE(load_cg_record(where)) << where;
        EXPECT_EQ(G_CurrentCGRecordIndex.get(), position) << where;
        EXPECT_EQ(loaded_cg_record()->PktNum, position * 100) << where;
    }
    // The list above ends with "abc", which left the first record loaded.
    EXPECT_EQ(G_CGViewCycleNum.get(), 100.0);
    EXPECT_EQ(writeetime_block_reason(), "");
    ASSERT_TRUE(load_cg_record("last"));
    EXPECT_EQ(writeetime_block_reason(),
              "WRITEETIME is not available on the current (latest) cycle — select an older record.");
    // Key 50 sorts before the others, so this record becomes position 1 although it was inserted
    // last. Its 14 samples are enough for a trace, which needs 11, but not for WRITEETIME.
    ASSERT_TRUE(insert_vl_chromatograph(db, record_with(50, joined(seven_peak_tokens(14)))));
    ASSERT_TRUE(load_cg_record(1));
    EXPECT_EQ(writeetime_block_reason(), "WRITEETIME is not available — cycle trace has insufficient data.");
    EXPECT_EQ(cycle_duration_seconds(), 13 * 6.0);
}

}  // namespace vl::test
