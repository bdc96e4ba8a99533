/*
 * Runs the lag form: derives the entries from one another, shows the live values in read-only
 * labels, gates the stroke fields and starts the full recalculation. Attaching connects the
 * focus-out filters and checklist slots, then starts a poll that repeats the whole refresh.
 * Changes to the calibration pass through apply_change, which keeps globals and entry texts in
 * step. Widgets, root and poll sit in one static state for the UI thread; the recalculation worker
 * uses two atomics and posts the rest. When the engine returns, the UI thread has the chart reload
 * its rows.
 */
#include "lag/gui/VL_GuiLagControls.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "lag/VL_Lag.h"
#include "lag/gui/VL_GuiLagChart.h"
#include "ui/kit/VL_GuiParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vl {

namespace {

// UI thread state, without a lock. root and poll are QPointers, so they read null once Qt has
// deleted the object, and users test them first.
struct ControlsState {
    LagFormWidgets widgets;
    QPointer<QWidget> root;
    QPointer<QTimer> poll;
    // Last valid percentage, kept so that a progress message without one still shows a figure.
    double last_percent = 0.0;
};

ControlsState& controls() {
    static ControlsState state;
    return state;
}

/// Set on the UI thread when the worker starts, cleared by the worker when the engine returns.
std::atomic<bool> g_recalc_in_progress{false};
/// The controls are attached, for the worker's progress sink (which may not touch the widgets).
std::atomic<bool> g_controls_attached{false};

bool has_stroke_source() {
    return stroke_lag_source_available(get_database_path());
}

// Without a stroke source sync counts as on, whatever the two globals hold; with one, either
// global is enough.
bool sync_on(bool stroke_source) {
    return !stroke_source || G_LagMirrorStrokeToTime.get() || G_SyncBottomsUpLagDepths.get();
}

// A value that yields no whole number is shown as 0.
std::string whole_number_text(double value) {
    const auto whole = round_half_even_int(value);
    return whole ? std::to_string(*whole) : std::string("0");
}

void set_label(QLabel* label, const std::string& text) {
    if (label == nullptr) {
        return;
    }
    if (const QString shown = to_qstring(text); label->text() != shown) {
        label->setText(shown);
    }
}

/// Writes the change into the globals and the entries (an entry only when its text differs).
void apply_change(const LagCalibrationChange& change) {
    // A field left empty in the change leaves its global as it is.
    if (change.bottoms_up_minutes) {
        G_BottomsUpMinutes.set(*change.bottoms_up_minutes);
    }
    if (change.ft_per_min) {
        G_Supplied_LagFtPerMin.set(*change.ft_per_min);
    }
    if (change.sbl_bottoms_up_min) {
        G_BotUpMinUsingStrokes.set(*change.sbl_bottoms_up_min);
    }
    if (change.bottoms_up_strokes) {
        G_BottomsUpStrokes.set(*change.bottoms_up_strokes);
    }
    if (change.ft_per_stroke) {
        G_Supplied_LagFtPerStrokes.set(*change.ft_per_stroke);
    }
    const LagFormWidgets& w = controls().widgets;
    for (int i = 0; i < LAG_ENTRY_COUNT; ++i) {
        const auto e = static_cast<LagEntry>(i);
        QLineEdit* entry = w.entry(e);
        const auto& text = change.text(e);
        if (entry == nullptr || !text) {
            continue;
        }
        // setText drops the selection and the undo history and moves the cursor to the end, so an
        // entry that already shows the text is left alone.
        if (const QString shown = to_qstring(*text); entry->text() != shown) {
            logged("lag entry update failed", [&] { entry->setText(shown); });
        }
    }
}

std::optional<LagEntry> focused_entry() {
    const QWidget* focus = QApplication::focusWidget();
    const LagFormWidgets& w = controls().widgets;
    for (int i = 0; i < LAG_ENTRY_COUNT; ++i) {
        // The null test matters: with no focus anywhere, an entry that was not set would otherwise
        // match as null against null.
        if (focus != nullptr && focus == w.entries[static_cast<std::size_t>(i)]) {
            return static_cast<LagEntry>(i);
        }
    }
    return std::nullopt;
}

void refresh_readonly_labels(bool stroke_source) {
    const LagFormWidgets& w = controls().widgets;
    const double spm = G_TotalSPM.get();
    set_label(w.tbl_depth, format_fixed(G_TimeLagDepth.get(), 1));
    // Without a stroke source the stroke-based depth shows the time-based one, so both labels
    // agree.
    set_label(w.sbl_depth, format_fixed(stroke_source ? G_StrokeLagDepth.get() : G_TimeLagDepth.get(), 1));
    set_label(w.sbl_spm, format_fixed(spm, 1));
    set_label(w.total_spm, whole_number_text(spm));
    set_label(w.total_strokes, whole_number_text(G_TotalStrokes.get()));
    set_label(w.unavailable_reason, lag_status_label_text());
}

void update_strokes_bu_minutes_visibility(bool stroke_source) {
    const LagFormWidgets& w = controls().widgets;
    const bool shown = !sync_on(stroke_source);
    for (QWidget* widget : {static_cast<QWidget*>(w.sbl_minutes_label.data()),
                            static_cast<QWidget*>(w.entry(LagEntry::SblBottomsUpMin))}) {
        // isVisibleTo asks about the widget's own state. isVisible would answer false while the
        // tab or window around it is hidden, and the widget would then be set again at each poll.
        if (widget != nullptr && widget->isVisibleTo(widget->parentWidget()) != shown) {
            widget->setVisible(shown);  // hidden, it keeps its place in the grid
        }
    }
}

// Null when the checklist has no such slot or the slot holds text, so callers need a path without
// it.
BoundInt* gc_slot(int slot) {
    if (!G_GCkBx.contains(slot) || G_GCkBx.at(slot).is_text()) {
        return nullptr;
    }
    return &G_GCkBx.integer(slot);
}

// Turns the checklist slot into the WITS-139 mode: 1 gives mode 1 and TBL, 2 gives mode 2 and SBL.
// Any other value, such as 0, is corrected to 2 in the slot. Without a stroke source the mode is
// forced to 1 and TBL, and this path asks for no save.
void on_wits139_mode_changed() {
    BoundInt* slot = gc_slot(GC_LAG_WITS_DEPTH);
    if (!has_stroke_source()) {
        if (slot != nullptr) {
            set_if_changed(*slot, 1);
        }
        G_LagWitsDepthMode.set(1);
        G_WITS139LagMode.set("TBL");
        return;
    }
    const int value = slot != nullptr ? slot->value() : 0;
    const std::int64_t mode = value == 1 ? 1 : 2;
    if (value != 1 && value != 2 && slot != nullptr) {
        set_if_changed(*slot, 2);
    }
    G_LagWitsDepthMode.set(mode);
    G_WITS139LagMode.set(mode == 1 ? "TBL" : "SBL");
    schedule_param_save(controls().root);
}

void on_sync_mirror_changed() {
    const bool source = has_stroke_source();
    if (!source) {
        return;
    }
    // Must come first: the next line copies G_LagMirrorStrokeToTime, which has to reflect the box
    // just ticked.
    sync_gc_checkboxes_to_vl_g();
    G_SyncBottomsUpLagDepths.set(G_LagMirrorStrokeToTime.get());
    update_strokes_bu_minutes_visibility(source);
    refresh_readonly_labels(source);
    schedule_param_save(controls().root);
}

void update_wits_feed_stroke_lag_ui_state() {
    const bool source = has_stroke_source();
    const LagFormWidgets& w = controls().widgets;
    std::vector<QWidget*> gated{w.entry(LagEntry::SblBottomsUpMin), w.entry(LagEntry::BottomsUpStrokes),
                                w.entry(LagEntry::FtPerStroke), w.sbl_radio, w.sync_mirror};
    for (QWidget* widget : gated) {
        if (widget != nullptr) {
            widget->setEnabled(source);
        }
    }
    if (BoundInt* slot = gc_slot(GC_LAG_WITS_DEPTH)) {
        // A stored mode of 1 or 2 is written back as it is and any other becomes 2; without a
        // stroke source the slot gets 1.
        const std::int64_t mode = G_LagWitsDepthMode.get();
        // Written at every refresh, also with the value it holds, so that its handlers run each
        // time: the WITS-139 mode handler, and the autosave, which so rewrites param.txt about
        // every 10 s. A crash then loses no more than 10 s of checklist ticks and live values.
        slot->write(source ? (mode == 1 || mode == 2 ? static_cast<int>(mode) : 2) : 1);
    } else {
        // With no slot to write there is no change signal to run the handler, so it is called
        // directly.
        on_wits139_mode_changed();
    }
    update_strokes_bu_minutes_visibility(source);
    refresh_readonly_labels(source);
}

/// Derives from the entry that lost the focus, then saves.
class DeriveOnFocusOut final : public QObject {
public:
    // The entry is passed as parent, so the filter is deleted along with it.
    DeriveOnFocusOut(QObject* parent, LagEntry key) : QObject(parent), key_(key) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            logged("lag entry focus-out failed", [this] {
                refresh_derived_entry_values(key_);
                schedule_param_save(controls().root);
            });
        }
        // The base class returns false, so the entry still receives its own focus-out event.
        return QObject::eventFilter(watched, event);
    }

private:
    LagEntry key_;
};

// Called on the worker. The message is copied into a string of its own because the closure runs
// later, when the report may be gone.
void lag_recalc_progress_from_worker(const ProgressReport& report) {
    if (!g_controls_attached.load()) {
        return;
    }
    post_to_ui([message = std::string(report.message), percent = report.percent] {
        set_recalc_progress_overlay(message, percent);
    });
}

// The order counts: the refresh puts up its own overlay text and turns the busy flag back on, so
// hiding the overlay and clearing the flag must come before it.
void finish_recalculation() {
    set_recalc_progress_overlay(std::nullopt, -1.0);
    if (LagChartEmbed* host = G_LagChartEmbed.load()) {
        host->set_recalc_busy(false);
        host->refresh_after_full_lag_recalc();
    }
    refresh_lag_panel();
}

// Both commit paths end here. The calibration is applied even without an attached root; just the
// save needs one.
void apply_commit(std::optional<double> minutes, std::optional<double> strokes, bool whole_numbers) {
    const bool source = has_stroke_source();
    apply_change(
        bottoms_up_commit(minutes, strokes, whole_numbers, G_HoleDepth.get(), G_TotalSPM.get(), sync_on(source)));
    if (controls().root) {
        schedule_param_save(controls().root);
    }
}

}  // namespace

LagFormWidgets& lag_form_widgets() {
    return controls().widgets;
}

// Takes a snapshot of globals and entry texts, lets derive_lag_calibration work on it, and writes
// the result back. source names the entry just left, or is empty when the poll calls. A missing
// entry counts as empty text.
void refresh_derived_entry_values(std::optional<LagEntry> source) {
    LagCalibrationInput in;
    in.hole = G_HoleDepth.get();
    in.spm = G_TotalSPM.get();
    in.stroke_source = has_stroke_source();
    in.sync_on = sync_on(in.stroke_source);
    in.ft_per_min = G_Supplied_LagFtPerMin.get();
    in.ft_per_stroke = G_Supplied_LagFtPerStrokes.get();
    const LagFormWidgets& w = controls().widgets;
    for (int i = 0; i < LAG_ENTRY_COUNT; ++i) {
        if (const QLineEdit* entry = w.entries[static_cast<std::size_t>(i)]) {
            in.texts[static_cast<std::size_t>(i)] = entry->text().toStdString();
        }
    }
    in.source = source;
    // Passed along so that the derivation knows which entry the user is in while the poll runs.
    in.focused = focused_entry();
    apply_change(derive_lag_calibration(in));
}

// Each step is logged by itself, so that one failing does not keep the later ones from running.
void refresh_lag_panel() {
    const bool source = has_stroke_source();
    logged("lag read-only values failed", [&] { refresh_readonly_labels(source); });
    logged("lag derived values failed", [] { refresh_derived_entry_values(std::nullopt); });
    logged("lag minutes visibility failed", [&] { update_strokes_bu_minutes_visibility(source); });
    logged("lag stroke gating failed", [] { update_wits_feed_stroke_lag_ui_state(); });
}

void attach_lag_chart_controls(QWidget* root) {
    ControlsState& c = controls();
    c.root = root;
    g_controls_attached.store(root != nullptr);
    LagFormWidgets& w = c.widgets;
    if (w.wits_feed_note) {
        w.wits_feed_note->setText(to_qstring(LAG_WITS_FEED_NOTE));
    }
    for (int i = 0; i < LAG_ENTRY_COUNT; ++i) {
        if (QLineEdit* entry = w.entries[static_cast<std::size_t>(i)]) {
            entry->installEventFilter(new DeriveOnFocusOut(entry, static_cast<LagEntry>(i)));
        }
    }
    // With root as context, Qt drops both connections when root is destroyed.
    QObject* context = root;
    if (BoundInt* mirror = gc_slot(GC_LAG_MIRROR)) {
        QObject::connect(mirror, &BoundVar::changed, context,
                         [] { logged("_on_sync_mirror_changed failed", on_sync_mirror_changed); });
    }
    if (BoundInt* mode = gc_slot(GC_LAG_WITS_DEPTH)) {
        QObject::connect(mode, &BoundVar::changed, context,
                         [] { logged("_on_wits139_mode_changed failed", on_wits139_mode_changed); });
    }
    // Has to run before the gating, which writes the global mode into the slot. If the slot holds
    // 1 and the global 2, this first sets the global to 1 and the user's choice stays; the other
    // way round, the slot would be overwritten with 2.
    logged("lag WITS-139 mode failed", on_wits139_mode_changed);
    logged("lag stroke gating failed", update_wits_feed_stroke_lag_ui_state);
    refresh_lag_panel();
    // Attaching again replaces the poll, so that two timers do not refresh the same form.
    if (c.poll) {
        c.poll->deleteLater();
    }
    c.poll = new QTimer(root);
    c.poll->setInterval(LAG_POLL_MS);
    QObject::connect(c.poll, &QTimer::timeout, c.poll, [] { logged("lag panel refresh failed", refresh_lag_panel); });
    c.poll->start();
}

bool lag_recalc_in_progress() {
    return g_recalc_in_progress.load();
}

void trigger_recalculate_all_lag() {
    start_recalculate_all_lag(nullptr);
}

// Without a root argument the attached one is used, and with neither nothing starts. Call it on
// the UI thread: the flag is tested and set in two steps, and the controls state has no lock.
void start_recalculate_all_lag(QWidget* root) {
    QWidget* use = root != nullptr ? root : controls().root.data();
    if (use == nullptr || g_recalc_in_progress.load()) {
        return;
    }
    std::filesystem::path db;
    // A failed or empty path must end the call before the flag is set, since the worker is what
    // clears it.
    if (!logged("_on_recalculate_all_lag get_database_path failed", [&] { db = get_database_path(); }) || db.empty()) {
        return;
    }
    log_info(fmt::format("Recalculate all lag button hit (db={})", db.string()));
    g_recalc_in_progress.store(true);
    if (LagChartEmbed* host = G_LagChartEmbed.load()) {
        // Done before the thread starts, so that the chart's periodic reload is stopped before the
        // engine begins.
        host->set_recalc_busy(true);
    }
    // The 0.0 also resets the percentage remembered from an earlier run.
    set_recalc_progress_overlay(std::string("Starting full lag recalculation"), 0.0);
    start_thread("", [db] {
        logged("calculate_all_lag failed", [&] { calculate_all_lag(db, lag_recalc_progress_from_worker); });
        // Outside the logged call, so a failed engine run still frees the flag and the finish is
        // still posted.
        g_recalc_in_progress.store(false);
        post_to_ui(finish_recalculation);
    });
}

// A negative or non-finite percent repeats the last one: after 42.5, a call with -1 shows 42.50%
// again, while 130 is clamped to 100.00%. A blank message reads as Working.
std::string format_recalc_progress_overlay(std::string_view message, double percent) {
    double& last = controls().last_percent;
    if (std::isfinite(percent) && percent >= 0.0) {
        last = std::clamp(percent, 0.0, 100.0);
    }
    const std::string_view trimmed = trim(message);
    return fmt::format("{} \u2014 {:.2f}% complete", trimmed.empty() ? std::string_view("Working") : trimmed, last);
}

void set_recalc_progress_overlay(std::optional<std::string> message, double percent) {
    LagChartEmbed* host = G_LagChartEmbed.load();
    // No message, or an empty one, hides the overlay and leaves the remembered percentage alone.
    if (!message || message->empty()) {
        if (host != nullptr) {
            host->show_recalc_overlay({});
        }
        return;
    }
    // Formatted even when there is no host, so the remembered percentage keeps up with the run.
    const std::string text = format_recalc_progress_overlay(*message, percent);
    if (host != nullptr) {
        host->show_recalc_overlay(text);
    }
}

// Values from the chart may have fractions, so they are not committed as whole numbers.
void apply_bottoms_up_commit_from_chart(std::optional<double> minutes, std::optional<double> strokes) {
    apply_commit(minutes, strokes, false);
}

// Picks are integers; they are widened to double for the shared commit, and the flag tells it to
// keep to whole numbers. An absent pick stays absent.
void apply_bottoms_up_commit_from_picks(std::optional<std::int64_t> minutes, std::optional<std::int64_t> strokes) {
    const auto as_double = [](std::optional<std::int64_t> v) {
        return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
    };
    apply_commit(as_double(minutes), as_double(strokes), true);
}

// The poll is stopped before the state is replaced, because its pointer is lost with it. Clearing
// the attached flag makes a worker that still runs drop its further progress reports; the
// recalculation flag is left for that worker to clear.
void reset_lag_controls() {
    ControlsState& c = controls();
    if (c.poll) {
        c.poll->stop();
        c.poll->deleteLater();
    }
    c = ControlsState{};
    g_controls_attached.store(false);
}

}  // namespace vl
