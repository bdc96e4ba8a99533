#pragma once
// A job database in a fresh folder, the shared state at its defaults, the console captured, and
// the chromatograph hooks replaced by recorders: posts to the UI thread and UI timers wait in
// queues until the test runs them, uploads and tab notices are counted.

#include "charts/VL_Chromat.h"
#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_ChromatographStore.h"
#include "charts/VL_ReadCF.h"
#include "core/store/VL_Sqlite.h"
#include "core/store/VL_StoreFixture.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

namespace vl::test {

/// A port that records what is sent and answers as told.
class RecordingPort : public PortHandle {
public:
    bool open = true;
    bool accept = true;
    std::vector<std::string> sent;

    bool is_open() const override { return open; }
    bool send_command(std::string_view command, std::string_view /*style*/) override {
        sent.emplace_back(command);
        return accept;
    }
};

class ChartsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        G_DataBaseFile.set("job.db");
        ASSERT_TRUE(ensure_database(db));
        set_open_cg_cycle({});
        clear_cg_view();
        reset_readcf_exchange();
        install_hooks();
    }
    void TearDown() override {
        set_chromatograph_hooks({});
        set_open_cg_cycle({});
        clear_cg_view();
        reset_readcf_exchange();
        StoreTest::TearDown();
    }

    /// Hooks with a UI thread that exists (`ui_ready`) and a port (`port`).
    void install_hooks() {
        ChromatographHooks h;
        h.post_to_ui = [this](std::function<void()> fn) {
            if (!ui_ready) {
                return false;
            }
            posted.push_back(std::move(fn));
            return true;
        };
        h.start_ui_timer = [this](int ms, std::function<void()> fn) { timers.push_back({ms, std::move(fn)}); };
        h.serial_port = [this]() -> PortHandle* { return &port; };
        h.upload_chromatograph_record = [this](const ChromatographRecord& r) { uploaded.push_back(r); };
        h.import_cancel_requested = [this] { return cancel_after >= 0 && cancel_checks++ >= cancel_after; };
        h.schedule_show_latest_cg_record = [this] { ++tab_notices; };
        h.show_timing_set_confirmation = [this] { ++timing_confirmations; };
        h.refresh_cycle_data = [this] { ++cycle_data_refreshes; };
        h.press_peak_button = [this](std::string_view label) {
            pressed.emplace_back(label);
            return tab_exists;
        };
        h.disarm_peak_mode = [this] { ++disarms; };
        set_chromatograph_hooks(std::move(h));
    }

    /// Runs what was posted to the UI thread, in order, including what those calls post.
    void run_posted() {
        while (!posted.empty()) {
            auto fn = std::move(posted.front());
            posted.erase(posted.begin());
            fn();
        }
    }

    /// Fires the UI timers started so far.
    void fire_timers() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& t : due) {
            t.second();
        }
    }

    /// Stores gas rows with consecutive keys from 1 in one transaction; `fill(i, row)` sets row i.
    void insert_rows(std::size_t count, const std::function<void(std::size_t, StarPacketRow&)>& fill) {
        Database conn(db, 5.0);
        Transaction tx(conn);
        Statement st = conn.prepare(vl_packets_insert_sql());
        for (std::size_t i = 0; i < count; ++i) {
            StarPacketRow row;
            fill(i, row);
            st.reset();
            bind_fields<StarPacketRow>(st, 1, VL_PACKET_DB_FIELD_DEFS, row);
            st.run();
        }
        tx.commit();
    }

    std::vector<ChromatographRecord> stored_records() {
        std::vector<ChromatographRecord> out;
        Database conn(db, 5.0);
        Statement st = conn.prepare(fmt::format("SELECT {} FROM VLChromatograph ORDER BY PktNum",
                                                column_list<ChromatographRecord>(VL_CHROMATOGRAPH_FIELD_DEFS)));
        while (st.step()) {
            ChromatographRecord r;
            read_fields<ChromatographRecord>(st, 0, VL_CHROMATOGRAPH_FIELD_DEFS, r);
            out.push_back(std::move(r));
        }
        return out;
    }

    bool console_has(std::string_view text) const {
        for (const auto& [style, line] : console) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    RecordingPort port;
    bool ui_ready = true;
    bool tab_exists = true;
    std::vector<std::function<void()>> posted;
    std::vector<std::pair<int, std::function<void()>>> timers;
    std::vector<ChromatographRecord> uploaded;
    std::vector<std::string> pressed;
    int tab_notices = 0;
    int timing_confirmations = 0;
    int cycle_data_refreshes = 0;
    int disarms = 0;
    int cancel_after = -1;
    int cancel_checks = 0;
};

}  // namespace vl::test
