// The lag engine over a job database: full and partial runs on hand-checked jobs, renumbering,
// refusals and failures, the stroke source, run admission and the lag depth for the unit.
#include "lag/VL_Lag.h"

#include "lag/VL_LagFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl {

namespace {

using test::job_row;
using test::LagJobTest;

struct Report {
    std::string message;
    double percent;
    bool operator==(const Report&) const = default;
};

/// A drilling job: 0.5 ft a packet from 1200 ft, 60 spm, the stroke total as the live pipeline
/// stores it (the row's own strokes included), bit on bottom.
std::vector<StarPacketRow> drilling_job(std::int64_t rows) {
    std::vector<StarPacketRow> out;
    for (std::int64_t k = 1; k <= rows; ++k) {
        const double depth = 1200.0 + 0.5 * static_cast<double>(k - 1);
        out.push_back(job_row(k, depth, depth, 60.0, 6.0 * static_cast<double>(k), 1));
    }
    return out;
}

/// The unit's port: every command written is kept.
class RecordingPort final : public PortHandle {
public:
    bool is_open() const override { return true; }
    bool send_command(std::string_view command, std::string_view style) override {
        EXPECT_EQ(style, "tx");
        sent.emplace_back(command);
        return true;
    }
    std::vector<std::string> sent;
};

void calibrate(double ft_per_min, double ft_per_stroke) {
    G_Supplied_LagFtPerMin.set(ft_per_min);
    G_Supplied_LagFtPerStrokes.set(ft_per_stroke);
}

}  // namespace

TEST_F(LagJobTest, FullRunRenumbersRewritesFlagsAndComputesBothLags) {
    store(drilling_job(1200));
    // 60 ft/min: the bottoms-up packets are depth / 6; 1.5 ft/stroke at 6 strokes a packet.
    calibrate(60.0, 1.5);
    G_TotalSPM.set(60.0);
    G_TotalStrokes.set(7200.0);
    std::vector<Report> reports;
    bool stored_meanwhile = false;
    const auto sink = [&](const ProgressReport& report) {
        const std::string_view message = report.message;
        EXPECT_EQ(report.current, -1);
        EXPECT_EQ(report.total, -1);
        reports.push_back({std::string(message), report.percent});
        if (message == "Computing time and stroke lag" && !stored_meanwhile) {
            // The acquisition thread stores a packet while the run works.
            stored_meanwhile = true;
            ASSERT_TRUE(insert_vl_packet(db, job_row(1201, 1799.5, 1799.5, 60.0, 7206.0, 1)));
        }
    };
    EXPECT_EQ(calculate_all_lag(db, sink), LagRunResult::Saved);
    EXPECT_EQ(G_LagUnavailableReason.get(), "");

    // Row 601 at 1500 ft: 250 packets back is row 351 at 1375 ft; 1000 strokes back is row 434.
    EXPECT_EQ(stored("TimeLagDepth", 601), 1375.0);
    EXPECT_EQ(stored("StrokeLagDepth", 601), 1416.5);
    // The newest row at 1799.5 ft: 299.9 packets is row 900; 1199.7 strokes back is row 1000.
    EXPECT_EQ(stored("TimeLagDepth", 1200), 1649.5);
    EXPECT_EQ(stored("StrokeLagDepth", 1200), 1699.5);
    // A row too young for a full bottoms-up reaches the job's first row.
    EXPECT_EQ(stored("TimeLagDepth", 10), 1200.0);
    EXPECT_EQ(stored("TotalStrokes", 1), 0.0);
    EXPECT_EQ(stored("TotalStrokes", 1200), 7194.0);
    EXPECT_EQ(stored("PumpsOnFlag", 1200), 1.0);
    EXPECT_EQ(stored("OnBottomFlag", 1200), 1.0);

    // The row stored meanwhile continues the renumbered total, and so does the live total.
    EXPECT_EQ(stored("TotalStrokes", 1201), 7200.0);
    EXPECT_EQ(stored("TimeLagDepth", 1201), std::nullopt);  // until the next partial run
    EXPECT_EQ(G_TotalStrokes.get(), 7206.0);

    EXPECT_EQ(G_TimeLagDepth.get(), 1649.5);
    EXPECT_EQ(G_StrokeLagDepth.get(), 1699.5);
    EXPECT_EQ(G_BottomsUpMinutes.get(), 30.0);
    EXPECT_EQ(G_BottomsUpStrokes.get(), 1199.7);
    EXPECT_EQ(G_BotUpMinUsingStrokes.get(), 20.0);

    const std::vector<Report> expected{
        {"Renumbering TotalStrokes", 10.0},      {"Updating pump and on-bottom flags", 15.0},
        {"Sanitizing DrillDepth for lag", 20.0}, {"Computing time and stroke lag", 35.0},
        {"Writing lag depths", 100.0},           {"Lag calculation complete", 100.0},
    };
    EXPECT_EQ(reports, expected);
}

TEST_F(LagJobTest, FullRunOverTooFewRowsKeepsTheRenumberingAndWritesNoLag) {
    std::vector<StarPacketRow> rows = drilling_job(999);
    rows[5].BitDepth = 0.0;  // no bit depth: off bottom
    rows[6].TotalSPM = 0.0;
    store(rows);
    G_TimeLagDepth.set(123.4);
    EXPECT_EQ(calculate_all_lag(db), LagRunResult::Unavailable);
    EXPECT_EQ(G_LagUnavailableReason.get(), "Lag needs at least 1000 packet rows (found 999).");
    EXPECT_EQ(lag_status_label_text(), "Lag needs at least 1000 packet rows (found 999).");
    // Three rows at 60 spm and 6 s hold 0, 6 and 12; the live pipeline had stored 6, 12 and 18.
    EXPECT_EQ(stored("TotalStrokes", 1), 0.0);
    EXPECT_EQ(stored("TotalStrokes", 2), 6.0);
    EXPECT_EQ(stored("TotalStrokes", 3), 12.0);
    EXPECT_EQ(stored("TotalStrokes", 8), 36.0);  // row 7 pumped nothing
    EXPECT_EQ(stored("OnBottomFlag", 6), 0.0);
    EXPECT_EQ(stored("PumpsOnFlag", 7), 0.0);
    EXPECT_EQ(stored("TimeLagDepth", 999), std::nullopt);
    EXPECT_EQ(G_TimeLagDepth.get(), 123.4);
    EXPECT_EQ(G_TotalStrokes.get(), 6.0 * 998.0);
}

TEST_F(LagJobTest, PartialRunHoldsTheDrillingDepthThroughATrip) {
    // Drilling from 300 ft, a trip with the pumps off whose depth reading follows the bit up
    // 120 ft, then drilling again; the flags are the live ones the pipeline stored.
    std::vector<StarPacketRow> rows;
    double strokes = 0.0;
    for (std::int64_t k = 1; k <= 220; ++k) {
        double depth = 0.0;
        double spm = 60.0;
        int on_bottom = 1;
        if (k <= 100) {
            depth = 300.0 + 0.5 * static_cast<double>(k - 1);
        } else if (k <= 160) {
            depth = 349.5 - 2.0 * static_cast<double>(k - 100);
            spm = 0.0;
            on_bottom = 0;
        } else {
            depth = 350.0 + 0.5 * static_cast<double>(k - 161);
        }
        strokes += spm / 10.0;
        rows.push_back(job_row(k, depth, depth, spm, strokes, on_bottom));
    }
    store(rows);
    calibrate(60.0, 1.5);
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
    // 379.5 ft is 63.25 packets back: row 156 of the trip, which holds the drilling depth 349.5 ft
    // (its own reading was 237.5 ft). 253 strokes back skip the trip: row 177 at 358 ft.
    EXPECT_EQ(G_TimeLagDepth.get(), 349.5);
    EXPECT_EQ(G_StrokeLagDepth.get(), 358.0);
    EXPECT_EQ(stored("TimeLagDepth", 220), 349.5);
    EXPECT_EQ(stored("StrokeLagDepth", 220), 358.0);
    // The newest 50 rows are rewritten, no older one.
    EXPECT_TRUE(stored("TimeLagDepth", 171));
    EXPECT_EQ(stored("TimeLagDepth", 170), std::nullopt);
    EXPECT_EQ(G_LagSectionPullbackNotice.get(), "");
    EXPECT_EQ(lag_status_label_text(), "");
    EXPECT_DOUBLE_EQ(active_lag_depth_for_instrument(), 358.0);
}

TEST_F(LagJobTest, PartialRunStaysInTheSectionAfterAPullBack) {
    // Ten rows back the hole was plugged back 300 ft and a sidetrack began at 4700 ft.
    std::vector<StarPacketRow> rows;
    for (std::int64_t k = 1; k <= 100; ++k) {
        const double depth = k <= 89 ? 5000.0 : 4700.0 + 0.1 * static_cast<double>(k - 90);
        rows.push_back(job_row(k, depth, depth, 114.0, 11.4 * static_cast<double>(k), 1));
    }
    store(rows);
    G_LagSectionPullbackNotice.set("stale");
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
    EXPECT_EQ(G_LagSectionPullbackNotice.get(), "Partial lag: current section only (pullback > 200 ft).");
    EXPECT_EQ(lag_status_label_text(), "Partial lag: current section only (pullback > 200 ft).");
    EXPECT_TRUE(stored("TimeLagDepth", 90));  // 11 rows rewritten
    EXPECT_EQ(stored("TimeLagDepth", 89), std::nullopt);
    // The walk-backs stop at the sidetrack's first row.
    EXPECT_EQ(stored("TimeLagDepth", 100), 4700.0);
    EXPECT_EQ(stored("StrokeLagDepth", 100), 4700.0);

    // A window without the pull-back clears the notice.
    std::vector<StarPacketRow> more;
    for (std::int64_t k = 101; k <= 2200; ++k) {
        const double depth = 4701.0 + 0.01 * static_cast<double>(k - 101);
        more.push_back(job_row(k, depth, depth, 114.0, 11.4 * static_cast<double>(k), 1));
    }
    store(more);
    EXPECT_EQ(calculate_and_save_lag(db, 0.5), LagRunResult::Saved);  // 50 rows and the buffer
    EXPECT_EQ(G_LagSectionPullbackNotice.get(), "");
}

TEST_F(LagJobTest, RefusalsAndFailuresLeaveThePublishedValues) {
    G_TimeLagDepth.set(812.4);
    G_StrokeLagDepth.set(815.0);

    // No lag rate: nothing is read, not even a database that is not there.
    calibrate(0.0, 2.353);
    EXPECT_EQ(calculate_and_save_lag(dir.path() / "missing.db"), LagRunResult::Unavailable);
    EXPECT_EQ(G_LagUnavailableReason.get(), "Lag calibration G_Supplied_LagFtPerMin is not set.");
    calibrate(std::numeric_limits<double>::quiet_NaN(), 2.353);
    EXPECT_EQ(calculate_all_lag(dir.path() / "missing.db"), LagRunResult::Unavailable);
    calibrate(268.5, 2.353);

    // A new job: the first packet is not enough, the second is.
    store(drilling_job(1));
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Unavailable);
    EXPECT_EQ(G_LagUnavailableReason.get(), "Not enough packet rows for lag.");
    EXPECT_EQ(G_TimeLagDepth.get(), 812.4);
    std::vector<StarPacketRow> second = drilling_job(2);
    store(std::span(second).subspan(1));
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
    EXPECT_EQ(G_LagUnavailableReason.get(), "");
    EXPECT_EQ(G_TimeLagDepth.get(), 1200.0);

    // A file that is no database.
    G_TimeLagDepth.set(812.4);
    G_StrokeLagDepth.set(815.0);
    test::write_text(dir.path() / "broken.db", "this is not an SQLite file, only some text");
    for (const double records_back : {400.0, 0.0}) {
        EXPECT_EQ(calculate_and_save_lag(dir.path() / "broken.db", records_back), LagRunResult::Failed);
        EXPECT_EQ(G_LagUnavailableReason.get(), "Lag calculation failed — see vesperline.log.");
        EXPECT_EQ(G_TimeLagDepth.get(), 812.4);
        EXPECT_EQ(G_StrokeLagDepth.get(), 815.0);
    }
}

TEST_F(LagJobTest, WithoutAStrokeSourceStrokeLagMirrorsTimeLag) {
    std::vector<StarPacketRow> rows = drilling_job(300);
    for (auto& row : rows) {
        row.TotalSPM = 0.0;
        row.TotalStrokes = 0.0;
    }
    store(rows);
    EXPECT_FALSE(stroke_lag_source_available(db));
    G_TotalSPM.set(60.0);
    G_BotUpMinUsingStrokes.set(7.5);
    calibrate(60.0, 1.5);
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
    EXPECT_EQ(G_StrokeLagDepth.get(), G_TimeLagDepth.get());
    EXPECT_EQ(stored("StrokeLagDepth", 300), stored("TimeLagDepth", 300));
    EXPECT_EQ(G_BotUpMinUsingStrokes.get(), 7.5);

    // Only the rows stored since are looked at: one pumping row makes a source.
    std::vector<StarPacketRow> pumping = drilling_job(301);
    store(std::span(pumping).subspan(300));
    EXPECT_TRUE(stroke_lag_source_available(db));
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
    EXPECT_NE(G_BotUpMinUsingStrokes.get(), 7.5);

    // A WITS feed is a source by itself; so is nothing in a database without the table.
    G_WitsFeedActive.set(true);
    EXPECT_TRUE(stroke_lag_source_available(dir.path() / "missing.db"));
    G_WitsFeedActive.set(false);
    {
        Database empty(dir.path() / "empty.db", 5.0);
        empty.exec("CREATE TABLE other (x)");
    }
    EXPECT_FALSE(stroke_lag_source_available(dir.path() / "empty.db"));

    // The operator's mirror switch does the same with a source.
    G_LagMirrorStrokeToTime.set(true);
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
    EXPECT_EQ(G_StrokeLagDepth.get(), G_TimeLagDepth.get());
}

TEST_F(LagJobTest, AJobMadeAnewUnderTheSameNameIsAskedForItsOwnStrokeSource) {
    // The replacing job holds as many rows as the replaced one, so the rows since the last answer
    // say nothing of it.
    const auto job = [](bool pumped) {
        std::vector<StarPacketRow> rows = drilling_job(300);
        if (!pumped) {
            for (auto& row : rows) {
                row.TotalSPM = 0.0;
                row.TotalStrokes = 0.0;
            }
        }
        return rows;
    };
    struct Case {
        const char* what;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {"a pumped job replaced by one without strokes", true, false},
        {"a job without strokes replaced by a pumped one", false, true},
    };
    calibrate(60.0, 1.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget_stroke_source_cache();  // as at start-up
        std::filesystem::remove(db);
        ASSERT_TRUE(ensure_database(db));
        store(job(c.before));
        EXPECT_EQ(stroke_lag_source_available(db), c.before);
        EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);

        std::filesystem::remove(db);
        ASSERT_TRUE(ensure_database(db));
        store(job(c.after));
        EXPECT_EQ(stroke_lag_source_available(db), c.after);
        EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
        EXPECT_EQ(G_StrokeLagDepth.get() == G_TimeLagDepth.get(), !c.after);
        EXPECT_EQ(stored("StrokeLagDepth", 300) == stored("TimeLagDepth", 300), !c.after);
    }
}

TEST_F(LagJobTest, PartialRunDuringAFullRunIsSkippedAndSaysSo) {
    store(drilling_job(1200));
    calibrate(60.0, 1.5);
    std::mutex mutex;
    std::condition_variable cv;
    bool full_inside = false;
    bool release = false;
    std::thread full([&] {
        calculate_all_lag(db, [&](const ProgressReport& report) {
            const std::string_view message = report.message;
            if (message != "Computing time and stroke lag") {
                return;
            }
            std::unique_lock lock(mutex);
            full_inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return full_inside; });
    }
    G_LagUnavailableReason.set("earlier reason");
    G_LagSectionPullbackNotice.set("earlier notice");
    G_TimeLagDepth.set(1.5);
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Skipped);
    EXPECT_EQ(lag_after_stored_packet(db), G_StrokeLagDepth.get());
    EXPECT_EQ(G_LagUnavailableReason.get(), "earlier reason");
    EXPECT_EQ(G_LagSectionPullbackNotice.get(), "earlier notice");
    EXPECT_EQ(G_TimeLagDepth.get(), 1.5);
    EXPECT_EQ(stored("TimeLagDepth", 1200), std::nullopt);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    full.join();
    EXPECT_EQ(G_TimeLagDepth.get(), 1649.5);
    EXPECT_FALSE(lag_run_admission().full_run_pending());
    EXPECT_EQ(calculate_and_save_lag(db), LagRunResult::Saved);
}

TEST(LagAdmission, FullRunWaitsForRunningPartialRunsAndForAnotherFullRun) {
    LagRunAdmission admission;
    ASSERT_TRUE(admission.try_begin_partial());
    ASSERT_TRUE(admission.try_begin_partial());  // partial runs overlap
    std::atomic<int> full_runs_in{0};
    std::thread first([&] {
        FullRunScope scope(admission);
        full_runs_in.fetch_add(1);
    });
    // Once the full run waits, partial runs are turned away.
    while (!admission.full_run_pending()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(admission.try_begin_partial());
    EXPECT_EQ(full_runs_in.load(), 0);
    admission.end_partial();
    EXPECT_EQ(full_runs_in.load(), 0);
    admission.end_partial();
    first.join();
    EXPECT_EQ(full_runs_in.load(), 1);
    EXPECT_TRUE(admission.try_begin_partial());
    admission.end_partial();

    // A second full run waits for the first.
    admission.begin_full();
    std::atomic<bool> second_in{false};
    std::thread second([&] {
        FullRunScope scope(admission);
        second_in = true;
    });
    EXPECT_FALSE(second_in.load());
    admission.end_full();
    second.join();
    EXPECT_TRUE(second_in.load());
    EXPECT_FALSE(admission.full_run_pending());
}

TEST_F(LagJobTest, LagDepthForTheUnit) {
    G_TimeLagDepth.set(812.44);
    G_StrokeLagDepth.set(815.06);
    RecordingPort port;
    EXPECT_TRUE(send_lagdepth_to_instrument(&port));
    G_LagWitsDepthMode.set(0);
    EXPECT_TRUE(send_lagdepth_to_instrument(&port));
    EXPECT_EQ(port.sent, (std::vector<std::string>{"LAGDEPTH 815.1", "LAGDEPTH 812.4"}));
    EXPECT_FALSE(send_lagdepth_to_instrument(nullptr));
    G_YModemMode.set(1);
    EXPECT_FALSE(send_lagdepth_to_instrument(&port));
    EXPECT_EQ(port.sent.size(), 2u);

    // The pipeline's step: a partial run, then the depth to send with the next packet.
    G_YModemMode.set(0);
    G_LagWitsDepthMode.set(2);
    store(drilling_job(400));
    calibrate(60.0, 1.5);
    const double depth = lag_after_stored_packet(db);
    EXPECT_EQ(depth, G_StrokeLagDepth.get());
    EXPECT_EQ(lagdepth_command(depth), fmt::format("LAGDEPTH {:.1f}", *stored("StrokeLagDepth", 400)));
}

}  // namespace vl
