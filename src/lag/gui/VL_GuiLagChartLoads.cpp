// The lag chart host's loads: the rows read on unnamed workers one at a time through the load gate
// (the first load, the periodic reload of the newer rows, RELOAD CHART, the reload after a full
// recalculation and the one a database switch owes), the rows of an earlier job dropped, and the
// rows handed to the chart now or once the tab is shown. UI thread, but for the workers.

#include "lag/gui/VL_GuiLagChart.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "lag/gui/VL_GuiLagControls.h"

#include <QLabel>
#include <QTimer>

#include <fmt/format.h>

#include <utility>

namespace vl {

namespace {

// Replaced as a whole by set_lag_chart_hooks. Until that happens the hooks are default-made.
LagChartHooks g_hooks;

// An unset hook counts as no import, so a host without hooks has no load held back on that
// account.
bool import_in_progress() {
    return g_hooks.import_in_progress && g_hooks.import_in_progress();
}

}  // namespace

void set_lag_chart_hooks(LagChartHooks hooks) {
    g_hooks = std::move(hooks);
}

// --- Loads ---------------------------------------------------------------------------------------

void LagChartEmbed::begin_load(
    LagLoadKind kind, std::function<std::optional<LagChartRows>(const std::filesystem::path&)> work,
    std::function<void(std::optional<LagChartRows>, bool current, const LagLoadTicket&)> done) {
    // The gate is given the recalculation state just before it is asked for a ticket, so its
    // answer rests on the present state. The load after a recalculation is announced as busy
    // outright.
    gate_.set_recalc_busy(kind == LagLoadKind::AfterRecalc ? true : busy());
    // Without a ticket no worker starts, and neither work nor done is called.
    const std::optional<LagLoadTicket> ticket = gate_.begin(kind);
    if (!ticket) {
        return;
    }
    // The path is fixed here on the UI thread, next to the ticket, so the worker reads one
    // database throughout even if the active one changes meanwhile.
    const std::filesystem::path db = get_db_path();
    const QPointer<QObject> self(this);
    // Apart from calling work, the worker uses no member of the host; this is merely carried along
    // to the posted closure, which runs on the UI thread.
    start_thread("", [self, this, db, ticket = *ticket, work = std::move(work), done = std::move(done)] {
        std::optional<LagChartRows> rows = work(db);
        post_to_ui(self, [this, db, ticket, rows = std::move(rows), done]() mutable {
            const bool current = gate_.finish(ticket);
            if (!current) {
                // Read from the database that was active before a switch: the owed reload follows.
                log_info(fmt::format("Lag chart rows of {} dropped: the job database changed", db.string()));
                rows.reset();
            }
            // Dropped rows still reach done, empty and with current false, because the callers
            // take down their overlay and rearm the timer there.
            done(std::move(rows), current, ticket);
            // Comes after done, since done may clear recalc_busy_ and the owed reload asks busy()
            // before it starts.
            run_owed_reload();
        });
    });
}

// The rows are held as shared and const: a periodic worker may still be joining onto the previous
// set while a new one is put in its place. The database number is kept so that show_full_load can
// tell rows of another job.
void LagChartEmbed::install_rows(LagChartRows rows, bool throttle, std::uint64_t database) {
    chart_data_ = std::make_shared<const LagChartRows>(std::move(rows));
    rows_database_ = database;
    chart_.set_data(*chart_data_, throttle);
    chart_data_stale_ = false;
}

// Rows for a shown tab, and those of the first load, go into the chart at once. Others are merely
// stored and marked stale, and apply_deferred hands them over later. The loading state is cleared
// after the logged block, not inside it, so a failure while applying does not leave the overlay
// up.
void LagChartEmbed::apply_loaded(LagChartRows rows, bool initial, bool shown, std::uint64_t database) {
    logged("_apply_loaded_data failed", [&] {
        if (shown || initial) {
            install_rows(std::move(rows), true, database);
            if (initial) {
                chart_.set_initial_view_to_bottom_last_ft(INITIAL_ZOOM_DEPTH_FT);
                last_saved_lag_zoom_ = G_LagChartZoom.get();
            } else if (idle_seconds() >= LAG_IDLE_RESET_ON_LOAD_SEC) {
                chart_.set_initial_view_to_bottom_last_ft(INITIAL_ZOOM_DEPTH_FT);
            }
        } else {
            chart_data_ = std::make_shared<const LagChartRows>(std::move(rows));
            rows_database_ = database;
            chart_data_stale_ = true;
        }
        if (label_) {
            label_->clear();
        }
    });
    loading_ = false;
    show_loading_overlay(false);
    draw_pending_ = true;
    picture_stale_ = true;
}

// However many reloads came in while the tab was hidden, the chart takes just the latest rows,
// once. The stale flag is cleared even if that fails, so the same rows are not tried again at the
// next call.
void LagChartEmbed::apply_deferred() {
    if (!chart_data_stale_) {
        return;
    }
    logged("Lag chart deferred apply failed", [this] {
        chart_.set_data(*chart_data_, true);
        if (idle_seconds() >= LAG_IDLE_RESET_ON_LOAD_SEC) {
            chart_.set_initial_view_to_bottom_last_ft(INITIAL_ZOOM_DEPTH_FT);
        }
    });
    chart_data_stale_ = false;
    draw_pending_ = true;
    picture_stale_ = true;
}

// Starting a QTimer that already runs restarts it, so repeated calls do not stack up and the last
// interval given counts.
void LagChartEmbed::schedule_reload(int ms) {
    if (reload_timer_) {
        reload_timer_->start(ms);
    }
}

void LagChartEmbed::disarm_reload() {
    if (reload_timer_) {
        reload_timer_->stop();
    }
}

void LagChartEmbed::reload_from_database() {
    if (shutdown_requested()) {
        schedule_reload(G_CHART_REFRESH_INTERVAL_MS);
        return;
    }
    gate_.set_recalc_busy(busy());
    // An owed reload also makes the periodic one step back: it reads the whole window, while an
    // increment would build on rows of the earlier database. The short retry interval then applies
    // instead of the normal one.
    if (import_in_progress() || busy() || loading_ || gate_.loading() || gate_.reload_owed_and_free()) {
        schedule_reload(LAG_RELOAD_RETRY_MS);
        return;
    }
    // Sampled once and carried through to apply_loaded, so the tab state at the start of the load
    // decides whether the rows are installed or deferred.
    const bool shown = notebook_lag_tab_selected();
    if (shown) {
        show_loading_overlay(true);
    }
    // The key and the rows it was taken from go to the worker together, so the join starts exactly
    // after the rows held.
    const std::optional<std::int64_t> key = max_pktnum(*chart_data_);
    // An increment belongs to the rows held; without any the whole window is read.
    begin_load(
        LagLoadKind::Periodic,
        [held = chart_data_, key](const std::filesystem::path& db) -> std::optional<LagChartRows> {
            return logged_or("Lag chart periodic reload failed", std::optional<LagChartRows>{},
                             [&]() -> std::optional<LagChartRows> {
                                 if (!key) {
                                     return load_packet_data(db);
                                 }
                                 return load_packet_data_joined(db, *held, *key);
                             });
        },
        [this, shown](std::optional<LagChartRows> rows, bool current, const LagLoadTicket& ticket) {
            // Covers rows dropped after a switch as well as a read that failed or brought nothing;
            // the rows on show stay.
            if (!current || !rows) {
                show_loading_overlay(false);  // no change
            } else {
                logged("Lag chart reload apply failed",
                       [&] { apply_loaded(std::move(*rows), false, shown, ticket.database); });
            }
            schedule_reload(G_CHART_REFRESH_INTERVAL_MS);
        });
}

// Serves the button and the owed reload alike. The timer is stopped for the length of the load and
// started again in done, whatever the outcome.
void LagChartEmbed::manual_reload_chart() {
    gate_.set_recalc_busy(busy());
    if (gate_.loading() || busy()) {
        return;
    }
    disarm_reload();
    show_loading_overlay(true);
    begin_load(
        LagLoadKind::Manual,
        [](const std::filesystem::path& db) {
            return logged_or("Lag chart manual reload failed", std::optional<LagChartRows>{},
                             [&] { return std::optional<LagChartRows>{load_packet_data(db)}; });
        },
        [this](std::optional<LagChartRows> rows, bool current, const LagLoadTicket& ticket) {
            logged("Lag chart manual reload apply failed", [&] {
                if (!current) {
                    return;
                }
                show_full_load(std::move(rows), ticket.database);
            });
            // show_full_load clears the flag too, but a failure inside it may come before that
            // line.
            if (current) {
                loading_ = false;
            }
            show_loading_overlay(false);
            schedule_reload(G_CHART_REFRESH_INTERVAL_MS);
        });
}

void LagChartEmbed::show_full_load(std::optional<LagChartRows> rows, std::uint64_t database) {
    // A failed read keeps the rows on show, unless they belong to another job.
    if (rows || rows_database_ != database) {
        // For example, if the rows held are of database 3 and a read for 4 fails, an empty set is
        // installed, so the old job's rows do not stay on show. If both are 4, the failed read
        // changes nothing.
        install_rows(rows ? std::move(*rows) : LagChartRows{}, false, database);
    }
    if (label_) {
        label_->clear();
    }
    loading_ = false;
    blit_surface();
}

// Switching off neither restarts the timer nor clears the flash; the load in
// refresh_after_full_lag_recalc does both when it ends.
void LagChartEmbed::set_recalc_busy(bool busy) {
    recalc_busy_ = busy;
    if (busy) {
        disarm_reload();
        chart_.request_recalc_all_flash();
    }
}

void LagChartEmbed::refresh_after_full_lag_recalc() {
    // The debt is a flag, not a count: several requests during one load end in a single refresh,
    // started by run_owed_reload.
    if (gate_.loading()) {
        // Another load still runs: the refresh follows it.
        after_recalc_owed_ = true;
        return;
    }
    after_recalc_owed_ = false;
    // finish_recalculation has just switched this off; it goes back on for the read and is cleared
    // first thing in done, also when the rows are dropped.
    recalc_busy_ = true;
    disarm_reload();
    set_recalc_progress_overlay(LAG_REFRESHING_TEXT, 96.0);
    show_loading_overlay(true);
    begin_load(
        LagLoadKind::AfterRecalc,
        [](const std::filesystem::path& db) {
            return logged_or("Lag chart refresh after recalc failed", std::optional<LagChartRows>{},
                             [&] { return std::optional<LagChartRows>{load_packet_data(db)}; });
        },
        [this](std::optional<LagChartRows> rows, bool current, const LagLoadTicket& ticket) {
            recalc_busy_ = false;
            gate_.set_recalc_busy(false);
            set_recalc_progress_overlay(LAG_REFRESHING_TEXT, 100.0);
            logged("Lag chart apply after recalc failed", [&] {
                if (!current) {
                    return;
                }
                chart_.do_undo_all();
                chart_.clear_recalc_all_flash();
                show_full_load(std::move(rows), ticket.database);
            });
            if (current) {
                loading_ = false;
            }
            show_loading_overlay(false);
            set_recalc_progress_overlay({}, -1.0);
            schedule_reload(G_CHART_REFRESH_INTERVAL_MS);
        });
}

void LagChartEmbed::reload_after_database_switch() {
    // The gate must learn of the switch first. If a load is running, its own end calls
    // run_owed_reload again, and the reload follows then.
    gate_.database_switched();
    run_owed_reload();
}

void LagChartEmbed::run_owed_reload() {
    // The refresh after a recalculation goes first: it reads the full rows as well, so a manual
    // reload beside it would be double work.
    if (after_recalc_owed_ && !gate_.loading()) {
        refresh_after_full_lag_recalc();
        return;
    }
    gate_.set_recalc_busy(busy());
    if (gate_.reload_owed_and_free() && !import_in_progress()) {
        manual_reload_chart();
    }
}

// --- Any thread ----------------------------------------------------------------------------------

void reload_lag_chart_after_database_switch() {
    // Tested here to spare a needless post, and again in the closure, because the host may be gone
    // by the time the UI thread gets to it.
    if (G_LagChartEmbed.load() == nullptr) {
        return;
    }
    logged("Lag chart reload_after_database_switch schedule failed", [] {
        post_to_ui([] {
            if (LagChartEmbed* host = G_LagChartEmbed.load()) {
                host->reload_after_database_switch();
            }
        });
    });
}

}  // namespace vl
