/*
 * Hosts the lag chart in a frame of the tab: the chart paints into an off-screen image, which is
 * then shown as the pixmap of a label. A tick that restarts itself runs owed loads, feeds wheel
 * movement and queued events to the chart, saves a changed zoom, and then decides whether to draw
 * a frame and how soon to come back. picture_stale_ links the two halves: changes to the picture
 * set it, a finished frame clears it. Until the first load has been applied nothing is drawn, and
 * the label keeps its loading text.
 */
#include "lag/gui/VL_GuiLagChart.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "lag/VL_LagChartDraw.h"
#include "lag/VL_LagChartPacing.h"
#include "lag/gui/VL_GuiLagControls.h"
#include "ui/VL_ImageResample.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Starts hidden and lets mouse events through, so an overlay lying over the chart does not block
// clicks meant for it.
QLabel* overlay_label(QWidget* parent, const char* name, const QString& accessible, const char* fg, const char* bg) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAccessibleName(accessible);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui_font(12));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString("QLabel { color: %1; background-color: %2; padding: 8px 16px; }").arg(fg, bg));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

}  // namespace

// --- Building ------------------------------------------------------------------------------------

LagChartEmbed::LagChartEmbed(QWidget* chart_area, QWidget* root, QTabWidget* notebook)
    : QObject(chart_area), chart_(0, 0, LAG_WINDOW_SIZE), root_(root), notebook_(notebook) {
    auto* grid = new QGridLayout(chart_area);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* box = new QFrame(chart_area);
    box->setObjectName("lag_chart_box");
    box->setAccessibleName("Lag chart");
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(QString("QFrame#lag_chart_box { background-color: %1; border: none; }").arg(LAG_CHART_BG));
    // Lets the box take keyboard focus by click as well as by Tab, which it needs to receive key
    // events.
    box->setFocusPolicy(Qt::StrongFocus);
    box->setMouseTracking(true);
    box->setMinimumSize(1, 1);
    grid->addWidget(box, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    box_ = box;

    auto* label = new QLabel(box);
    label->setObjectName("lag_chart_image");
    label->setAccessibleName("Lag chart image");
    label->setTextFormat(Qt::PlainText);
    label->setText(LAG_LOADING_TEXT);
    label->setFont(QFont("Arial", 12));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString("QLabel { color: #808080; background-color: %1; border: none; }").arg(LAG_CHART_BG));
    label->setMouseTracking(true);
    // The label is in no layout, so its geometry is set by hand: this size holds until the first
    // frame fits it to the box.
    label->setGeometry(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    label_ = label;

    loading_label_ = overlay_label(box, "G_LagChartLoadingLbl", "Lag chart loading", "#404040", LAG_CHART_BG);
    loading_label_->setText(LAG_UPDATING_TEXT);
    recalc_label_ = overlay_label(box, "G_LagChartRecalcLbl", "Lag recalculation progress", "#ffff00", "#000000");

    large_font_ = lag_chart_font(14);
    small_font_ = lag_chart_font(13);

    chart_.on_recalc_all_lag = [] { trigger_recalculate_all_lag(); };
    chart_.on_use_new_lag_values_committed = [this] { redraw_now(); };
    chart_.on_reload_chart_requested = [this] { manual_reload_chart(); };
    chart_.on_recalc_lag_to_anchor_failed = [this](const std::string& message) {
        // Shown once the chart has finished with the press, so that no dialog runs inside it.
        QTimer::singleShot(0, this, [this, message] {
            show_warning("Lag recalculate", QString::fromStdString(message), root_ ? root_.data() : nullptr);
        });
    };
    chart_.apply_bottoms_up_commit = [](std::optional<std::int64_t> minutes, std::optional<std::int64_t> strokes) {
        apply_bottoms_up_commit_from_picks(minutes, strokes);
    };
    chart_.set_data({});

    // The label covers the box and so receives the mouse events, while the keyboard focus belongs
    // to the box; both have to be watched.
    box->installEventFilter(this);
    label->installEventFilter(this);

    tick_timer_ = new QTimer(this);
    // Single shot, because tick() restarts the timer when it has finished: a slow pass delays the
    // next one instead of piling up behind it.
    tick_timer_->setSingleShot(true);
    connect(tick_timer_, &QTimer::timeout, this, [this] { tick(); });
    reload_timer_ = new QTimer(this);
    reload_timer_->setSingleShot(true);
    connect(reload_timer_, &QTimer::timeout, this, [this] { reload_from_database(); });

    // last_activity_ starts at 0, which on the monotonic clock may be long ago; without this the
    // chart could count as idle from the start.
    mark_activity();
    begin_load(
        LagLoadKind::Initial,
        [](const std::filesystem::path& db) {
            // A load that throws is logged and becomes an empty optional, which the completion
            // below applies as an empty row set, so a failure also ends the wait for the first
            // load.
            return logged_or("Lag chart initial DB load failed", std::optional<LagChartRows>{},
                             [&] { return std::optional<LagChartRows>{load_packet_data(db)}; });
        },
        [this](std::optional<LagChartRows> rows, bool current, const LagLoadTicket& ticket) {
            if (current) {
                apply_loaded(rows ? std::move(*rows) : LagChartRows{}, true, true, ticket.database);
            }
        });
    schedule_reload(G_CHART_REFRESH_INTERVAL_MS);
    schedule_tick(LAG_TICK_MS_HIDDEN);
}

LagChartEmbed::~LagChartEmbed() {
    LagChartEmbed* self = this;
    // Clears the global only if it still points to this host, so destroying an earlier host does
    // not unregister a later one.
    G_LagChartEmbed.compare_exchange_strong(self, nullptr);
}

LagChartEmbed* build_lag_chart_embed(QWidget* chart_area, QWidget* root, QTabWidget* notebook) {
    auto* host = new LagChartEmbed(chart_area, root, notebook);
    // Stored only after the constructor has returned, so another thread that tests the pointer
    // never sees a half-built host. `chart_area` owns the object as its Qt parent.
    G_LagChartEmbed.store(host);
    return host;
}

// --- State ---------------------------------------------------------------------------------------

bool LagChartEmbed::busy() const {
    return recalc_busy_ || lag_recalc_in_progress();
}

bool LagChartEmbed::draining() const {
    return notebook_lag_tab_selected() && !busy();
}

bool LagChartEmbed::load_pending() const {
    return gate_.loading() || after_recalc_owed_ || gate_.reload_owed_and_free();
}

bool LagChartEmbed::notebook_lag_tab_selected() const {
    // notebook_ is a QPointer, so a notebook that is already destroyed counts as the tab not being
    // shown.
    return notebook_ && notebook_->currentIndex() == LAG_TAB_INDEX;
}

void LagChartEmbed::mark_activity() {
    last_activity_ = monotonic();
}

double LagChartEmbed::idle_seconds() const {
    return monotonic() - last_activity_;
}

// --- Tick ----------------------------------------------------------------------------------------

void LagChartEmbed::schedule_tick(int ms) {
    if (tick_timer_) {
        tick_timer_->start(ms);
    }
}

int LagChartEmbed::tick_period() const {
    return tick_timer_->interval();
}

void LagChartEmbed::hurry_tick() {
    // Only shortens a wait: with 50 ms left the timer restarts at 16, with 10 ms left it is
    // untouched, so steady input cannot keep pushing the tick away. A stopped timer reports -1 and
    // is not started here.
    if (tick_timer_ && tick_timer_->remainingTime() > LAG_TICK_MS_VISIBLE) {
        tick_timer_->start(LAG_TICK_MS_VISIBLE);
    }
}

void LagChartEmbed::tick() {
    // Returns without scheduling another pass, which ends the tick for good.
    if (shutdown_requested()) {
        return;
    }
    // Declared outside the lambda because a return in there leaves only the lambda; the
    // rescheduling at the end still runs, at this slow period unless the pass got far enough to
    // choose another.
    int delay = LAG_TICK_MS_HIDDEN;
    logged("Lag chart tick failed", [&] {
        const bool is_busy = busy();
        const bool shown = notebook_lag_tab_selected();
        if (shown) {
            if (!was_shown_) {
                picture_stale_ = true;  // the frame on show may predate what changed while hidden
            }
            apply_deferred();
        } else {
            // Drops a draw armed before the tab was hidden, so the tab's first tick after it
            // returns arms a new one.
            draw_pending_ = false;
        }
        was_shown_ = shown;
        run_owed_reload();
        if (!loading_ && !is_busy && idle_seconds() >= LAG_IDLE_RESET_SEC) {
            chart_.set_initial_view_to_bottom_last_ft(INITIAL_ZOOM_DEPTH_FT);
            // Restarts the 600 s count; otherwise the view would be reset again on every following
            // tick. The reset also happens while the tab is hidden.
            mark_activity();
            picture_stale_ = true;
        }
        if (!shown || is_busy) {
            return;
        }
        delay = LAG_TICK_MS_VISIBLE;
        if (scroll_remaining_ != 0.0) {
            // One step per tick, so a wheel movement is spread over several frames; what is left
            // keeps `interactive` true below.
            chart_.pan_by(take_smoothed_step(scroll_remaining_));
            mark_activity();
        }
        if (zoom_remaining_ != 0.0) {
            chart_.zoom_by(take_smoothed_step(zoom_remaining_));
            mark_activity();
        }
        std::vector<LagChartEvent> events;
        // The events move to a local list first, so a handler that queues another one cannot
        // disturb this loop; the new event waits for the next tick.
        events.swap(pending_events_);
        for (const LagChartEvent& e : events) {
            chart_.handle_event(e);
            mark_activity();
        }
        if (chart_.buttons_dirty) {
            mark_activity();
        }
        // Comes after the wheel and the events, so a zoom changed in this pass is compared in this
        // pass.
        sync_zoom_to_param();
        // Wheel smoothing, recent input and a button change draw at the interactive rate.
        const bool interactive = scroll_remaining_ != 0.0 || zoom_remaining_ != 0.0 ||
                                 monotonic() - last_pan_zoom_ < LAG_RECENT_INPUT_SEC || chart_.buttons_dirty;
        // A pulse changes the picture only when its phase turns, twice a second.
        const bool pulse_turned = chart_.button_animation_active() && pulse_phases() != drawn_pulse_phases_;
        if (interactive || pulse_turned || frame_can_differ()) {
            picture_stale_ = true;
        }
        bool may_draw = interactive || pulse_turned;
        if (!may_draw) {
            // The count runs 1, 2, 3, 0, so without input or a pulse only every fourth tick may
            // draw, and then only if the picture is stale.
            idle_draw_count_ = (idle_draw_count_ + 1) % 4;
            may_draw = idle_draw_count_ == 0 && picture_stale_;
        }
        // `delay` is already 16 ms here, so the first frame follows soon after the rows arrive.
        if (loading_) {
            return;
        }
        // One tick arms the draw and a later one carries it out. Under steady input that gives a
        // frame on every second tick, about every 32 ms at the 16 ms period.
        if (!draw_pending_) {
            draw_pending_ = true;
        } else if (may_draw) {
            draw_pending_ = false;
            blit_surface();
        }
        // Evaluated after the draw, so a frame just shown no longer counts as owed. While one is
        // still owed the tick stays at 16 ms.
        if (!interactive && !chart_.button_animation_active() && !frame_owed()) {
            delay = LAG_TICK_MS_RESTING;
        }
    });
    ++ticks_;
    schedule_tick(delay);
}

std::pair<bool, bool> LagChartEmbed::pulse_phases() const {
    return {chart_.bottoms_up_pulse_highlight_on(), chart_.recalc_all_pulse_highlight_on()};
}

bool LagChartEmbed::frame_can_differ() const {
    // The first frames after a reload are drawn with fewer rows; the full one must follow.
    if (chart_.post_reload_light_draw_frames > 0) {
        return true;
    }
    // A single click on the plot acts in the first frame after the double-click window.
    if (chart_.depth_display_mode == LagDisplayMode::Depth &&
        (chart_.pending_anchor_remove_closest || chart_.pending_anchor_row)) {
        return true;
    }
    // A size or pixel ratio that the shown frame was not drawn for.
    return box_ && synced_canvas_.differs(*box_);
}

bool LagChartEmbed::frame_owed() const {
    // During the first load the tick cannot draw, so no frame is reported as owed even though
    // picture_stale_ is set.
    return !loading_ && (picture_stale_ || frame_can_differ());
}

void LagChartEmbed::sync_zoom_to_param() {
    if (last_saved_lag_zoom_ < 0.0) {
        return;  // nothing to compare with before the first load
    }
    if (const auto zoom = lag_zoom_to_save(chart_.lag_zoom_slider.value, last_saved_lag_zoom_)) {
        G_LagChartZoom.set(*zoom);
        schedule_param_save(root_);
        // Remembered so that the same zoom is not scheduled for saving again on the next tick.
        last_saved_lag_zoom_ = *zoom;
    }
}

// --- Drawing -------------------------------------------------------------------------------------

void LagChartEmbed::sync_embed_size() {
    if (!box_) {
        return;
    }
    const QSize size = box_->size();
    const double ratio = box_->devicePixelRatioF();
    // A box not yet laid out, or squeezed to nothing, leaves the chart's layout and the canvas as
    // they were.
    if (size.width() <= 1 || size.height() <= 1) {
        return;
    }
    chart_.resize_embed(size.width(), size.height());
    synced_canvas_.take(*box_);
    // The chart is laid out in logical pixels, the canvas in device pixels: a box of 801 x 600 at
    // ratio 1.5 needs 1201.5 x 900, rounded to 1202 x 900.
    const QSize pixels(static_cast<int>(std::lround(size.width() * ratio)),
                       static_cast<int>(std::lround(size.height() * ratio)));
    // The image is kept while size and ratio stay the same. A new one has undefined contents,
    // which is why blit_surface fills it before drawing.
    if (canvas_.size() != pixels || canvas_.devicePixelRatio() != ratio) {
        canvas_ = QImage(pixels, QImage::Format_RGB32);
        canvas_.setDevicePixelRatio(ratio);
    }
}

void LagChartEmbed::blit_surface() {
    if (!box_ || !label_) {
        return;
    }
    sync_embed_size();
    // Reached when the box has not yet had a usable size; the chart then draws on a full-size
    // canvas, which is stretched to the box below.
    if (canvas_.isNull()) {
        canvas_ = QImage(SCREEN_WIDTH, SCREEN_HEIGHT, QImage::Format_RGB32);
    }
    canvas_.fill(QColor(REST_BG));
    chart_.draw(canvas_, large_font_, small_font_);
    const QSize box_size = box_->size();
    const QSizeF drawn = canvas_.deviceIndependentSize();
    QPixmap pixmap;
    // Rounded before comparing, because a fractional ratio rarely divides evenly: 1202 device
    // pixels at 1.5 are 801.33 logical ones, which still match a box of 801 and need no
    // resampling.
    if (std::lround(drawn.width()) != box_size.width() || std::lround(drawn.height()) != box_size.height()) {
        // The box changed between the size sync and now: the frame is stretched to it.
        const double ratio = canvas_.devicePixelRatio();
        QImage scaled = lanczos_resized(canvas_, std::max(1, static_cast<int>(std::lround(box_size.width() * ratio))),
                                        std::max(1, static_cast<int>(std::lround(box_size.height() * ratio))));
        scaled.setDevicePixelRatio(ratio);
        pixmap = QPixmap::fromImage(scaled);
    } else {
        pixmap = QPixmap::fromImage(canvas_);
    }
    // Setting a pixmap also replaces the label's loading text.
    label_->setPixmap(pixmap);
    label_->setGeometry(0, 0, box_size.width(), box_size.height());
    ++frames_drawn_;
    // Cleared only once the frame is on show: if drawing throws, the picture stays stale and a
    // later tick tries again.
    picture_stale_ = false;
    drawn_pulse_phases_ = pulse_phases();
}

void LagChartEmbed::redraw_now() {
    // Keeps the loading text in place. Otherwise the frame is drawn at once, outside the tick's
    // pacing and whether or not a draw is armed.
    if (loading_) {
        return;
    }
    logged("Lag chart redraw_now failed", [this] { blit_surface(); });
}

void LagChartEmbed::place_overlay(QLabel* label) {
    // isHidden is true only for a label that was itself hidden, so an overlay shown while the tab
    // is in the background is still placed. Callers must show the label before placing it.
    if (!label || !box_ || label->isHidden()) {
        return;
    }
    // The size has to follow the text before centring. A label 300 wide in a box of 800 goes to x
    // = 250; in a box of 200 the result of -50 becomes 0, so the start of the text stays visible.
    label->adjustSize();
    label->move(std::max(0, (box_->width() - label->width()) / 2), std::max(0, (box_->height() - label->height()) / 2));
    label->raise();
}

void LagChartEmbed::show_loading_overlay(bool shown) {
    if (!loading_label_) {
        return;
    }
    loading_label_->setVisible(shown);
    place_overlay(loading_label_);
}

void LagChartEmbed::show_recalc_overlay(const std::string& text) {
    if (!recalc_label_) {
        return;
    }
    if (text.empty()) {
        recalc_label_->clear();
        recalc_label_->hide();
        return;
    }
    // Text, show, place, in this order: the position depends on the new text's size, and
    // place_overlay ignores a hidden label.
    recalc_label_->setText(QString::fromStdString(text));
    recalc_label_->show();
    place_overlay(recalc_label_);
}

}  // namespace vl
