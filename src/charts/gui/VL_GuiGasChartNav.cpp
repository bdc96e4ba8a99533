// The Gas Chart host's navigation: the day steps, SHOW NOW, RELOAD CHART and the jump slider, the
// full reload on its own thread, the four-minute reload with its count-down and pause, the reload
// after a database switch, the field settings pop-up and PRINT PDF. UI thread throughout.

#include "charts/gui/VL_GuiGasChart.h"
#include "charts/gui/VL_GuiGasChartParts.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiTheme.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace vl {

namespace {

// Moves the chart's key window and reloads its rows. Buttons, slider, timer and database switch
// set window_.window_end; full_reload then loads that window on a worker thread, posts the result
// to apply_reload, and finish_reload closes the run. reload_running_ admits one reload at a time,
// and a generation number ties each finish to its own start. Finishing arms the timer again, so
// periodic_reload can begin the next round through show_now. The field pop-up works on the loaded
// chart alone: it redraws and saves without a reload.
void style_colour_button(QPushButton* button, const Rgb& c) {
    const bool dark = checkbox_label_is_dark(c);
    button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; padding: 3px 10px; }")
                              .arg(to_qstring(hex_colour(c)), dark ? "#ffffff" : "#000000"));
}

}  // namespace

// --- Window controls -----------------------------------------------------------------------------------

void GasChartHost::update_window_controls() {
    // The loaded model knows which keys it really holds, so its bounds win over the requested
    // ones. A key of 0 means the model has none, and the value in window_ stays.
    if (embed_ && embed_->model.row_count() > 0) {
        if (embed_->model.window_start_pkt_key != 0) {
            window_.window_start = embed_->model.window_start_pkt_key;
        }
        if (embed_->model.window_end_pkt_key != 0) {
            window_.window_end = embed_->model.window_end_pkt_key;
        }
    }
    if (window_label_) {
        // Two lines, the dates under the keys, so that the readout beside it keeps its room.
        std::string text = gas_chart_window_display_text(embed_ ? &embed_->model : nullptr, window_.window_start,
                                                         window_.window_end, window_.rows_per_day);
        // The split keeps the closing bracket and drops the two blanks after it: with "(1-9)  May"
        // the match is at 4, so the first line is characters 0 to 4 and the second starts at 7.
        if (const auto dates = text.find(")  "); dates != std::string::npos) {
            text = text.substr(0, dates + 1) + '\n' + text.substr(dates + 3);
        }
        window_label_->setText(to_qstring(text));
    }
    if (embed_) {
        embed_->sync_jump_slider_state(window_.oldest, window_.newest, window_.window_end);
    }
    if (previous_button_) {
        // Each button is enabled only if a step of one day in its direction is possible from the
        // present end key within the oldest and newest keys.
        previous_button_->setEnabled(can_shift_gas_chart_window_pkt_key(window_.window_end, -1, window_.oldest,
                                                                        window_.newest, window_.rows_per_day));
    }
    if (next_button_) {
        next_button_->setEnabled(can_shift_gas_chart_window_pkt_key(window_.window_end, 1, window_.oldest,
                                                                    window_.newest, window_.rows_per_day));
    }
}

// --- Navigation -------------------------------------------------------------------------------------------

void GasChartHost::day_step(std::int64_t days) {
    if (!embed_ || reload_running_) {
        return;
    }
    // No target means that the step cannot be made from here; the window and the picture then stay
    // as they are.
    const auto target = gas_chart_day_step_target(window_, days);
    if (!target) {
        return;
    }
    // Must be set before full_reload, which takes the end key to load from window_ and has no
    // parameter for it.
    window_.window_end = *target;
    write_debug(fmt::format("Gas Chart window shift delta={} day(s) step={} rows -> end PktKey {}", days,
                            gas_chart_step_row_count(window_.rows_per_day), *target));
    full_reload(true, false);
}

// Jumps to the newest stored row and returns the view to its startup state. The key bounds are
// queried afresh, since rows may have arrived after the last load.
void GasChartHost::show_now() {
    if (!embed_ || reload_running_) {
        return;
    }
    const GasChartKeyBounds bounds = query_gas_chart_pkt_key_bounds();
    // Without any stored key there is nothing to show, so no reload starts. periodic_reload allows
    // for this and arms the timer itself.
    if (bounds.newest <= 0) {
        return;
    }
    window_.window_end = window_.newest = bounds.newest;
    if (bounds.oldest > 0) {
        window_.oldest = bounds.oldest;
    }
    write_debug(fmt::format("Gas Chart SHOW NOW -> newest PktKey {}", bounds.newest));
    full_reload(true, true);
}

// Unlike show_now, this keeps the operator's zoom and scroll position, and it reloads at the old
// end key when the bounds query finds no rows.
void GasChartHost::reload_chart() {
    if (!embed_ || reload_running_) {
        return;
    }
    const GasChartKeyBounds bounds = query_gas_chart_pkt_key_bounds();
    if (bounds.newest > 0) {
        window_.window_end = window_.newest = bounds.newest;
        if (bounds.oldest > 0) {
            window_.oldest = bounds.oldest;
        }
    }
    full_reload(true, false);
}

// Runs while the slider is being dragged: it looks up only the depth and time at the key and loads
// no rows. jump_preview_ keeps update_readout from overwriting the preview in the info bar.
void GasChartHost::jump_preview(std::int64_t key) {
    if (!embed_) {
        return;
    }
    const LandingSummary landing = query_landing_summary_at_window_end(key);
    embed_->set_jump_preview(landing.depth, landing.datetime);
    picture_stale_ = true;
    jump_preview_ = true;
    set_info_bar(gas_chart_jump_preview_pieces(landing.depth, landing.datetime, G_UI_FG_MUTED));
}

void GasChartHost::jump_commit(std::int64_t key) {
    // The preview is cleared before the checks below, so that it also disappears when the jump is
    // refused because a reload is running or there is no target.
    jump_preview_ = false;
    if (embed_) {
        embed_->clear_jump_preview();
        picture_stale_ = true;
    }
    if (!embed_ || reload_running_) {
        return;
    }
    const auto target = gas_chart_jump_target(window_, key);
    if (!target) {
        return;
    }
    window_.window_end = *target;
    write_debug(fmt::format("Gas Chart J jump -> end PktKey {}", *target));
    full_reload(true, false);
}

void GasChartHost::reload_after_database_switch() {
    if (!embed_ || loading_) {
        // The first load may be reading the job that was just replaced: switch once it is shown.
        switch_pending_ = !failed_;
        return;
    }
    // The zero delay lets the caller's own work finish first; the reload then starts from the
    // event loop.
    QTimer::singleShot(0, this,
                       [this] { logged("Gas chart database switch reload failed", [this] { switch_reload(); }); });
}

void GasChartHost::switch_reload() {
    if (!embed_) {
        return;
    }
    // A running reload may still be reading the previous database, and full_reload would refuse a
    // second one. The switch therefore asks again after a short wait until the running one has
    // finished.
    if (reload_running_) {
        QTimer::singleShot(GAS_CHART_SWITCH_RETRY_MS, this,
                           [this] { logged("Gas chart database switch reload failed", [this] { switch_reload(); }); });
        return;
    }
    const GasChartKeyBounds bounds = query_gas_chart_pkt_key_bounds();
    // The old keys mean nothing in the new database, so all of them are replaced, with 0 for a
    // bound that is missing or negative.
    window_.window_end = window_.newest = std::max<std::int64_t>(0, bounds.newest);
    window_.oldest = std::max<std::int64_t>(0, bounds.oldest);
    window_.window_start = 0;
    // The rows of the previous database are removed and the cleared chart is drawn before the load
    // begins, so that they do not stand under the new job while it is read.
    embed_->model.clear_rows(window_.window_end);
    update_window_controls();
    logged("Gas chart clear after database switch failed", [this] { draw_and_show(); });
    write_debug(fmt::format("Gas Chart database switch reload -> end PktKey {}", window_.window_end));
    full_reload(true, true);
}

// --- Full reload ---------------------------------------------------------------------------------------------

void GasChartHost::full_reload(bool overlay, bool reset_view) {
    if (!embed_ || reload_running_) {
        return;
    }
    const auto& importing = gas_chart_host_hooks().import_in_progress;
    // The hook may be unset, so it is tested before it is called. During an import the load is put
    // off by arming the timer with the short retry delay.
    if (importing && importing()) {
        set_reload_timer(GAS_CHART_RELOAD_RETRY_MS);
        return;
    }
    reload_running_ = true;
    // finish_reload compares this number with the latest one, so a late completion of an earlier
    // reload cannot end this one.
    const std::uint64_t generation = ++reload_generation_;
    if (overlay) {
        update_percent_ = 0.0;
        show_overlay(true);
    }
    reload_progress_ = std::make_shared<ThrottledMainThreadProgress>(
        QPointer<QObject>(this),
        [this](double percent) {
            // Held to 0 to 100 with one decimal, the precision that the overlay prints.
            update_percent_ = round_to_decimals(std::clamp(percent, 0.0, 100.0), 1);
            update_overlay_text();
        },
        LOAD_PROGRESS_THROTTLE_MS);
    // The key is copied here because the worker must not read window_, which belongs to the UI
    // thread.
    const std::int64_t end = window_.window_end;
    start_thread({}, [end, progress = reload_progress_, receiver = QPointer<QObject>(this), generation, reset_view] {
        // Stays empty if the load fails. The empty result is still posted, because apply_reload
        // has to end the run and clear reload_running_.
        std::optional<GasChartWindowLoad> load;
        logged("Gas chart DB reload failed",
               [&] { load = load_window_data_in_background(end, [&progress](double p) { progress->report(p); }); });
        // The shared pointer lets the posted function be copied without copying the loaded rows.
        auto shared = std::make_shared<std::optional<GasChartWindowLoad>>(std::move(load));
        post_to_ui(receiver, [receiver, shared, reset_view, generation] {
            // The pointer is null if the host was destroyed during the load, and the result is
            // then dropped. The cast holds because the receiver was made from this host.
            if (auto* host = static_cast<GasChartHost*>(receiver.data())) {
                host->apply_reload(std::move(*shared), reset_view, generation);
            }
        });
    });
}

// Puts the loaded rows into the chart on the UI thread. Every path out leads to finish, or the
// host would refuse all further reloads.
void GasChartHost::apply_reload(std::optional<GasChartWindowLoad> load, bool reset_view, std::uint64_t generation) {
    // finish may be called after this method has returned, when the host may be gone, so it holds
    // a guarded pointer instead of this.
    QPointer<GasChartHost> self(this);
    const auto finish = [self, generation] {
        if (self) {
            self->finish_reload(generation);
        }
    };
    if (!load || !embed_) {
        finish();
        return;
    }
    const bool applied = logged("Gas chart DB reload apply failed", [&] {
        // Replaces the requested window with the one the loader reports, bounds and rows per day
        // included, so later steps start from what is on show.
        window_ = {load->window_start_pkt_key, load->window_end_pkt_key, load->oldest_pkt_key, load->newest_pkt_key,
                   load->rows_per_day};
        embed_->apply_reloaded_data(std::move(load->model), load->rows_per_hour);
        // The bank's defaults go in before the states are remembered; in the other order
        // copy_switches_to_bank would take them for switches the operator had changed.
        apply_bank_defaults();
        remember_switch_states();
        update_window_controls();
        // The view is reset before the frame is drawn, so that the new rows first appear in the
        // startup view.
        if (reset_view) {
            embed_->apply_startup_view();
        }
        draw_frame();
        // The completion goes along with the image, so reload_running_ stays set until blit calls
        // it.
        blit(finish);
    });
    // A failure may come before or after finish was handed on. Calling it twice does no harm,
    // since finish_reload ignores a run that has already ended.
    if (!applied) {
        finish();
    }
}

void GasChartHost::finish_reload(std::uint64_t generation) {
    if (generation != reload_generation_ || !reload_running_) {
        return;
    }
    // The flag is cleared first; then the overlay goes and a full interval is armed, so the
    // count-down starts at the end of the reload and not at its beginning.
    reload_running_ = false;
    show_overlay(false);
    set_reload_timer();
}

void GasChartHost::show_overlay(bool shown) {
    // Set before update_overlay_text is called, which does nothing while this flag is false.
    overlay_shown_ = shown;
    if (!overlay_) {
        return;
    }
    if (shown) {
        update_overlay_text();
        overlay_->show();
        overlay_->raise();
        overlay_timer_->start();
    } else {
        overlay_->hide();
        overlay_timer_->stop();
    }
}

void GasChartHost::update_overlay_text() {
    if (!overlay_ || !overlay_shown_) {
        return;
    }
    overlay_->setText(to_qstring(fmt::format("Updating Gas Chart\u2026 {:.1f}%", update_percent_)));
    // The label is fitted to its new text before it is centred, as the position depends on its
    // size: a label 200 wide in a box 800 wide goes to x = 300.
    overlay_->adjustSize();
    if (chart_box_) {
        overlay_->move((chart_box_->width() - overlay_->width()) / 2, (chart_box_->height() - overlay_->height()) / 2);
    }
}

// --- Reload timer ------------------------------------------------------------------------------------------

void GasChartHost::set_reload_timer(int delay_ms) {
    const int delay = delay_ms < 0 ? G_CHART_REFRESH_INTERVAL_MS : delay_ms;
    if (reload_timer_) {
        reload_timer_->stop();
    }
    if (schedule_.arm(monotonic(), delay) && reload_timer_) {
        reload_timer_->start(delay);
    }
}

// Collects the host's state and leaves the choice to decide_periodic_reload, so the rules can be
// read apart from the widgets and timers they act on.
void GasChartHost::periodic_reload() {
    PeriodicReloadInputs in;
    in.stop_requested = shutdown_requested();
    const auto& importing = gas_chart_host_hooks().import_in_progress;
    in.import_running = importing && importing();
    in.paused = schedule_.paused();
    in.chart_ready = embed_ != nullptr && !loading_;
    in.reload_running = reload_running_;
    in.tab_selected = tab_selected();
    switch (decide_periodic_reload(in)) {
        case PeriodicReload::RearmFull:
            set_reload_timer();
            break;
        case PeriodicReload::RetrySoon:
            set_reload_timer(GAS_CHART_RELOAD_RETRY_MS);
            break;
        case PeriodicReload::Nothing:
            break;
        case PeriodicReload::ShowNow:
            show_now();
            // A reload that started arms the timer when it finishes. If show_now started none, for
            // instance because there are no rows, the timer is armed here to keep the cycle going.
            if (!reload_running_) {
                set_reload_timer();
            }
            break;
    }
}

void GasChartHost::update_countdown() {
    if (shutdown_requested()) {
        countdown_timer_->stop();
        return;
    }
    if (!reload_label_) {
        return;
    }
    reload_label_->setText(to_qstring(schedule_.label_text(monotonic())));
    // Set again only when the pause changes its colour: each setting polishes the label anew.
    const QString sheet =
        QString("QLabel { color: %1; }").arg(to_qstring(schedule_.paused() ? G_UI_FG_WARN : G_UI_FG_PRIMARY));
    if (reload_label_->styleSheet() != sheet) {
        reload_label_->setStyleSheet(sheet);
    }
}

void GasChartHost::toggle_reload_pause() {
    if (reload_timer_) {
        reload_timer_->stop();
    }
    // The timer starts again, with a full interval and not the time left before the pause, only
    // when toggle_pause returns false.
    if (!schedule_.toggle_pause(monotonic(), G_CHART_REFRESH_INTERVAL_MS) && reload_timer_) {
        reload_timer_->start(G_CHART_REFRESH_INTERVAL_MS);
    }
    // Refreshes the label at once instead of at the next count-down tick.
    update_countdown();
}

// Pushes the next automatic reload back by a full interval, because that reload goes to the newest
// rows and would take the operator away from the place being looked at.
void GasChartHost::note_user_navigation() {
    if (schedule_.paused() || loading_) {
        return;
    }
    set_reload_timer();
}

void GasChartHost::tab_changed() {
    const bool selected = tab_selected();
    // Acts only on the change from hidden to selected, so repeated signals for a tab already on
    // show do not reload it.
    if (selected && !was_selected_) {
        logged("Gas chart SHOW NOW on tab focus failed", [this] { show_now(); });
    }
    was_selected_ = selected;
}

// --- PRINT PDF -------------------------------------------------------------------------------------------------

void GasChartHost::print_pdf() {
    const auto& print = gas_chart_host_hooks().print_report;
    // A missing hook counts as a failure and leads to the same message as a report that could not
    // be written.
    const bool written = print && logged_or("Gas chart report failed", false, [&] { return print(); });
    if (!written) {
        show_error("Print Report", "Could not create the Gas Chart report PDF.\nSee vesperline.log for details.");
    }
}

// --- Field settings pop-up ------------------------------------------------------------------------------------

void GasChartHost::open_field_popup(const std::string& field) {
    if (!embed_) {
        return;
    }
    // Depth and flag fields have no range to set, so their pop-up offers the colour alone and the
    // three range widgets stay null.
    const bool colour_only = is_depth_field(field) || is_flag_field(field);
    const Rgb* held_colour = embed_->field_colors_override.find(field);
    // The colour is shared by the button handlers, which run after this method has returned.
    // Choosing changes only this copy; OK writes it to the chart, and Cancel lets it go.
    auto colour = std::make_shared<Rgb>(held_colour ? *held_colour : GAS_CHART_UNNAMED_TRACE_COLOR);
    const TraceRange* held_range = embed_->field_range_settings.find(field);
    const TraceRange range = held_range ? *held_range : TraceRange{};

    QWidget* owner = main_root() != nullptr ? main_root() : (chart_box_ ? chart_box_->window() : nullptr);
    auto* popup = new QDialog(owner);
    popup->setObjectName("gas_chart_field_popup");
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setWindowModality(Qt::ApplicationModal);
    popup->setWindowTitle(to_qstring(fmt::format("Field: {}", gas_chart_display_label(field))));
    popup->setAccessibleName(popup->windowTitle());
    auto* grid = new QGridLayout(popup);
    grid->setContentsMargins(10, 10, 10, 10);

    grid->addWidget(new QLabel("Color:", popup), 0, 0);
    auto* choose = new QPushButton("Choose color", popup);
    choose->setObjectName("gas_chart_field_color");
    choose->setAccessibleName("Choose the trace colour");
    style_colour_button(choose, *colour);
    grid->addWidget(choose, 0, 1);

    QLineEdit* min_entry = nullptr;
    QLineEdit* max_entry = nullptr;
    QCheckBox* auto_box = nullptr;
    // Row 0 holds the colour. With a range, the entries take rows 1 and 2, Autorange 3 and the
    // buttons 4; without one the buttons move up to row 1.
    int row = 1;
    if (!colour_only) {
        const auto entry = [&](const char* label, const char* name, double value) {
            grid->addWidget(new QLabel(label, popup), row, 0);
            auto* e = new QLineEdit(to_qstring(format_number(value)), popup);
            e->setObjectName(name);
            // Drops the colon for screen readers: "Minimum:" becomes "Minimum".
            e->setAccessibleName(QString(label).chopped(1));
            e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14 + 8);
            grid->addWidget(e, row++, 1);
            return e;
        };
        min_entry = entry("Minimum:", "gas_chart_field_min", range.min);
        max_entry = entry("Maximum:", "gas_chart_field_max", range.max);
        auto_box = new QCheckBox("Autorange", popup);
        auto_box->setObjectName("gas_chart_field_auto");
        auto_box->setChecked(range.automatic);
        grid->addWidget(auto_box, row++, 0, 1, 2);
    }
    auto* buttons = new QHBoxLayout();
    auto* ok = new QPushButton("OK", popup);
    ok->setObjectName("gas_chart_field_ok");
    auto* cancel = new QPushButton("Cancel", popup);
    cancel->setObjectName("gas_chart_field_cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, row, 0, 1, 2);

    QPointer<GasChartHost> self(this);
    QObject::connect(choose, &QPushButton::clicked, popup, [self, popup, choose, colour] {
        if (self) {
            self->focus_back_after_colour_ = true;
        }
        const QColor picked = ask_colour("Trace color", to_qcolor(*colour), popup);
        popup->raise();
        popup->activateWindow();
        // An invalid colour means that none was picked, and the held one stays.
        if (picked.isValid()) {
            *colour = Rgb{picked.red(), picked.green(), picked.blue()};
            style_colour_button(choose, *colour);
        }
    });
    QObject::connect(ok, &QPushButton::clicked, popup,
                     [self, popup, field, colour, min_entry, max_entry, auto_box, range] {
                         logged("Gas chart field settings failed", [&] {
                             // The host or its chart may be gone by the time OK is pressed;
                             // nothing is stored then, but the pop-up still closes.
                             if (!self || !self->embed_) {
                                 return;
                             }
                             GasChartEmbed& chart = *self->embed_;
                             if (min_entry != nullptr && max_entry != nullptr && auto_box != nullptr) {
                                 double lo = range.min;
                                 double hi = range.max;
                                 const auto min_read = parse_finite(trim(min_entry->text().toStdString()));
                                 const auto max_read = parse_finite(trim(max_entry->text().toStdString()));
                                 // Both entries must be finite numbers, or the range from the
                                 // opening of the pop-up is kept whole. Entries in the wrong order
                                 // are swapped: 100 and 5 give 5 to 100.
                                 if (min_read && max_read) {
                                     lo = std::min(*min_read, *max_read);
                                     hi = std::max(*min_read, *max_read);
                                 }
                                 chart.set_field_range(field, auto_box->isChecked(), lo, hi);
                             }
                             chart.set_field_color(field, *colour);
                             chart.save_settings();
                             self->draw_and_show();
                         });
                         // Stands outside the logged block so that the pop-up closes even when
                         // storing the settings fails.
                         popup->close();
                     });
    QObject::connect(cancel, &QPushButton::clicked, popup, &QDialog::close);
    present_centered_toplevel(popup);
}

}  // namespace vl
