/*
 * Moves a chromatograph page through stored cycles and paints the one in view. Most moves take the
 * same path: `load_cg_record` makes a record current, `sync_slider_display` copies the shared
 * count and position to the slider, and `refresh_trace_display` redraws the trace and both text
 * columns. The load has to come first, because the later steps show whatever is current. Slider
 * and wheel moves go through the settle timer instead. The free functions at the end reach the tab
 * through one atomic pointer, either posted to the UI thread or called directly.
 */
#include "charts/gui/VL_GuiChromat.h"

#include "charts/VL_Chromat.h"
#include "charts/VL_ChromatographHooks.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/VL_ImageResample.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace vl {

namespace {

ChromatographTab* tab_in_force() {
    return G_ChromatographTab.load();
}

/// Posts `fn` to run on the tab; nothing while no tab exists.
void post_to_tab(std::string_view context, std::function<void(ChromatographTab&)> fn) {
    // Tested here to save a pointless post, and again inside the posted call, because the tab can
    // be destroyed between posting and running.
    if (tab_in_force() == nullptr) {
        return;
    }
    try {
        // The context is copied into a string because the call runs later, when the caller's text
        // may be gone; the PktKey variant passes a temporary.
        post_chromatograph_ui([fn = std::move(fn), context = std::string(context)] {
            if (ChromatographTab* tab = tab_in_force()) {
                logged(context, [&] { fn(*tab); });
            }
        });
    } catch (...) {
        // A failure while posting is logged here and does not reach the calling thread.
        log_exception(context);
    }
}

}  // namespace

// --- Building ------------------------------------------------------------------------------------

ChromatographTab::ChromatographTab(QWidget* frame, QTabWidget* notebook) : frame_(frame), notebook_(notebook) {
    build(frame);
}

ChromatographTab::~ChromatographTab() {
    ChromatographTab* self = this;
    // Clears the registration only if it still points to this tab, so a tab registered since then
    // stays reachable. The exchange needs a local copy because it overwrites the expected value
    // when it fails.
    G_ChromatographTab.compare_exchange_strong(self, nullptr);
}

// --- Showing -------------------------------------------------------------------------------------

void ChromatographTab::fill_column(QPlainTextEdit* view, const std::vector<CycleDataLine>& lines) {
    view->setReadOnly(false);
    view->clear();
    QTextCursor cursor(view->document());
    const QFont font = mono_font(10);
    bool first = true;
    for (const auto& line : lines) {
        std::string_view colour = cycle_data_tag_colour(line.tag);
        // A tag without a colour of its own takes the console's "rx" colour.
        if (colour.empty()) {
            colour = console_style_colour("rx").colour;
        }
        QTextCharFormat format;
        format.setForeground(ui_colour(colour));
        format.setFont(font);
        // A cleared document already holds one empty block, which the first line fills. Starting a
        // block only before later lines leaves no blank line at either end.
        if (!first) {
            cursor.insertBlock();
        }
        cursor.insertText(to_qstring(line.text), format);
        first = false;
    }
    view->setReadOnly(true);
    // Shows the top of the column after a refill.
    view->moveCursor(QTextCursor::Start);
    view->ensureCursorVisible();
}

void ChromatographTab::refresh_cycle_data() {
    fill_column(summary_view_, cycle_data_summary_lines());
    fill_column(analysis_view_, cycle_data_analysis_lines());
}

void ChromatographTab::refresh_trace_display() {
    // Arming and the pointer seconds belong to the trace being replaced, so both are dropped
    // before the new one is drawn.
    disarm_peak_mode();
    seconds_label_->clear();
    seconds_label_->hide();
    refresh_cycle_data();
    trace_image_ = render_trace_image();
    // Set before `show_image`, which returns at once without it.
    has_image_ = true;
    show_image();
}

void ChromatographTab::show_image() {
    if (!has_image_) {
        return;
    }
    const QSize size = trace_label_->size();
    // A label not yet laid out has no useful size. The image is kept, so a later call can still
    // show it.
    if (size.width() <= 1 || size.height() <= 1) {
        return;
    }
    // Scales from the full rendered image each time, not from the pixmap on show, so repeated
    // resizes do not add up to blur.
    const QImage scaled = lanczos_resized(trace_image_, size.width(), size.height());
    trace_label_->setText({});
    trace_label_->setPixmap(QPixmap::fromImage(scaled));
    if (!seconds_label_->text().isEmpty()) {
        place_label(seconds_label_, 28);
    }
    if (!armed_label_.empty()) {
        place_hint();
    }
}

void ChromatographTab::show_no_records() {
    trace_image_ = {};
    // With the flag down, a later `show_image` cannot paint over the text.
    has_image_ = false;
    trace_label_->clear();
    trace_label_->setText(to_qstring(CG_NO_RECORDS_TEXT));
}

void ChromatographTab::clear_display() {
    show_no_records();
    sync_slider_display();
    refresh_cycle_data();
}

void ChromatographTab::sync_slider_display() {
    // Up while `setRange` and `setValue` may emit change signals, so that these can be told from
    // an operator's move.
    syncing_slider_ = true;
    const std::int64_t count = G_CGRecordCount.get();
    if (count < 1) {
        slider_->setRange(0, 0);
        slider_->setValue(0);
    } else {
        const int top = static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
        std::int64_t position = G_CurrentCGRecordIndex.get();
        // Positions count from 1. Below that no record is current and the slider rests on the
        // newest: with 50 records and position 0 it shows 50.
        if (position < 1) {
            position = count;
        }
        // The range goes first, since `setValue` clamps to the range in force.
        slider_->setRange(1, top);
        slider_->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 1, top)));
    }
    slider_value_->setText(QString::number(slider_->value()));
    syncing_slider_ = false;
}

void ChromatographTab::show_latest_record() {
    if (load_cg_record("last")) {
        sync_slider_display();
        refresh_trace_display();
    } else {
        // When the load fails, the trace and slider stay as they are and only the text is
        // refilled, unlike `boot_load`, which shows the no-records text.
        refresh_cycle_data();
    }
}

void ChromatographTab::boot_load() {
    if (load_cg_record("last")) {
        sync_slider_display();
        refresh_trace_display();
    } else {
        show_no_records();
        sync_slider_display();
        refresh_cycle_data();
    }
}

void ChromatographTab::reload_from_active_database() {
    // A pending settle holds a position in the previous database; left running, it could load that
    // number from the new one.
    cancel_settle();
    trace_image_ = {};
    has_image_ = false;
    if (load_cg_record("last")) {
        sync_slider_display();
        refresh_trace_display();
    } else {
        clear_display();
    }
}

bool ChromatographTab::show_chromatograph_for_pkt_key(std::int64_t pkt_key) {
    const std::int64_t position = find_cg_record_index_for_pkt_key(pkt_key);
    if (position < 1) {
        write("warning", fmt::format("No chromatograph cycle found for PktKey {}.", pkt_key));
        return false;
    }
    if (notebook_ == nullptr) {
        // Qt puts a stacked widget between a tab widget and its pages, so the search climbs the
        // parents until it meets the tab widget, then keeps it for later calls.
        for (QObject* up = frame_ ? frame_->parent() : nullptr; up != nullptr && notebook_ == nullptr;
             up = up->parent()) {
            notebook_ = qobject_cast<QTabWidget*>(up);
        }
    }
    if (notebook_ != nullptr) {
        for (int i = 0; i < notebook_->count(); ++i) {
            if (notebook_->widget(i) == frame_) {
                notebook_->setCurrentIndex(i);
            }
        }
    }
    // The page has already been brought forward here, so it stays in front even when the load
    // fails.
    if (!load_cg_record(position)) {
        return false;
    }
    sync_slider_display();
    refresh_trace_display();
    write_debug(fmt::format("Gas Chart CG Volts click: PktKey {} -> chromatograph record {}/{}", pkt_key, position,
                            G_CGRecordCount.get()));
    return true;
}

// --- Moving --------------------------------------------------------------------------------------

void ChromatographTab::cancel_settle() {
    settle_timer_->stop();
}

void ChromatographTab::slider_moved() {
    // Starting a running timer restarts it, so a drag loads only the position where it comes to
    // rest.
    settle_timer_->start();
}

void ChromatographTab::apply_slider() {
    const std::int64_t position = slider_->value();
    if (position == G_CurrentCGRecordIndex.get()) {
        return;
    }
    if (load_cg_record(position)) {
        refresh_trace_display();
    }
}

void ChromatographTab::back() {
    const std::int64_t position = G_CurrentCGRecordIndex.get();
    // Covers the oldest record and also position 0, when none is current.
    if (position <= 1) {
        return;
    }
    // Without this, an earlier slider move still waiting to settle could replace the record loaded
    // here.
    cancel_settle();
    if (load_cg_record(position - 1)) {
        sync_slider_display();
        refresh_trace_display();
    }
}

void ChromatographTab::forward() {
    const std::int64_t position = G_CurrentCGRecordIndex.get();
    if (position >= G_CGRecordCount.get()) {
        return;
    }
    cancel_settle();
    if (load_cg_record(position + 1)) {
        sync_slider_display();
        refresh_trace_display();
    }
}

void ChromatographTab::current() {
    cancel_settle();
    if (load_cg_record("last")) {
        sync_slider_display();
        refresh_trace_display();
    }
}

void ChromatographTab::wheel(int delta) {
    // Whole notches only: a high-resolution wheel or a touchpad sends parts of a notch, which add
    // up until they make one, so one notch always moves one record.
    wheel_remainder_ += delta;
    // Division truncates toward zero, so both directions behave alike. Three turns of 50 make 150:
    // one step, with 30 carried over.
    const int steps = wheel_remainder_ / CG_WHEEL_NOTCH;
    if (steps == 0) {
        return;
    }
    wheel_remainder_ -= steps * CG_WHEEL_NOTCH;
    // A positive turn lowers the position, toward older records. Two notches up from record 2
    // would give 0 and are clamped to 1.
    const int target = std::clamp(slider_->value() - steps, slider_->minimum(), slider_->maximum());
    if (target != slider_->value()) {
        slider_->setValue(target);  // an operator move: it settles and loads
    }
}

// --- Periodic re-count ---------------------------------------------------------------------------

void ChromatographTab::periodic_refresh() {
    const std::int64_t old_count = G_CGRecordCount.get();
    const std::int64_t viewed = G_CurrentCGRecordIndex.get();
    const std::int64_t new_count = fetch_cg_record_count();
    if (new_count != old_count) {
        if (new_count < 1) {
            load_cg_record("last");  // empties the view state and the position
            // Follows the load because it syncs the slider from the position that the load has
            // just emptied.
            clear_display();
        } else if (new_count < old_count || old_count < 1 || viewed >= old_count) {
            show_latest_record();
        } else {
            sync_slider_display();
            refresh_cycle_data();
        }
    } else if (new_count > 0) {
        // The count is unchanged, so the trace stays and only the text is refilled.
        refresh_cycle_data();
    }
}

void ChromatographTab::schedule_periodic() {
    if (!shutdown_requested()) {
        refresh_timer_->start();
    }
}

// --- Registration and posting --------------------------------------------------------------------

void build_chromatograph_tab(QWidget* frame, QTabWidget* notebook) {
    auto* tab = new ChromatographTab(frame, notebook);
    // Registered only after the constructor has finished, so no posted call meets a half-built
    // page.
    G_ChromatographTab.store(tab);
    // The page's destruction deletes the tab, whose destructor then clears the registration;
    // nothing else here owns it.
    QObject::connect(frame, &QObject::destroyed, [tab] { delete tab; });
}

void schedule_show_latest_cg_record() {
    post_to_tab("Chromatograph show_latest_record failed", [](ChromatographTab& tab) { tab.show_latest_record(); });
}

void schedule_show_timing_set_confirmation() {
    post_to_tab("Chromatograph show_timing_set_confirmation failed",
                [](ChromatographTab& tab) { tab.show_timing_set_confirmation(); });
}

void schedule_refresh_cycle_data() {
    post_to_tab("Chromatograph schedule_refresh_cycle_data failed",
                [](ChromatographTab& tab) { tab.refresh_cycle_data(); });
}

void schedule_show_chromatograph_for_pkt_key(std::int64_t pkt_key) {
    post_to_tab(fmt::format("show_chromatograph_for_pkt_key failed for PktKey {}", pkt_key),
                [pkt_key](ChromatographTab& tab) { tab.show_chromatograph_for_pkt_key(pkt_key); });
}

void chromatograph_reload_after_database_switch() {
    post_to_tab("Chromatograph reload after database switch failed",
                [](ChromatographTab& tab) { tab.reload_from_active_database(); });
}

bool press_chromatograph_peak_button(std::string_view label) {
    ChromatographTab* tab = tab_in_force();
    if (tab == nullptr) {
        return false;
    }
    // The press returns no result, so true below means only that a tab received it, even if it
    // refused to arm.
    tab->press_peak_button(label);
    return true;
}

void disarm_chromatograph_peak_mode() {
    if (ChromatographTab* tab = tab_in_force()) {
        tab->disarm_peak_mode();
    }
}

void show_chromatograph_timing_set_confirmation() {
    if (ChromatographTab* tab = tab_in_force()) {
        logged("Chromatograph show_timing_set_confirmation failed", [tab] { tab->show_timing_set_confirmation(); });
    }
}

void refresh_chromatograph_cycle_data() {
    if (ChromatographTab* tab = tab_in_force()) {
        tab->refresh_cycle_data();
    }
}

}  // namespace vl
