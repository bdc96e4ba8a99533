/*
 * Hosts the gas chart in its notebook page: it builds the toolbar and chart area, reads the first
 * window of rows on a background thread, and makes and shows the chart on the UI thread. The first
 * load passes from start_first_load() through finish_first_load() and make_chart() to
 * finish_chart_ui(), with a turn of the event loop between the steps. Until then embed_ is null,
 * and methods that draw or export check for that. draw_frame() renders into the chart's surface
 * and blit() brings that surface to the view. The free functions at the end find the host through
 * G_GasChartHost.
 */
#include "charts/gui/VL_GuiGasChart.h"

#include "charts/gui/VL_GuiGasChartInput.h"
#include "charts/gui/VL_GuiGasChartParts.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/VL_ImageResample.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <fmt/format.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

GasChartHostHooks& hooks_in_force() {
    // A local static is made at first use, so the hooks can be set or read without regard to the
    // order in which other globals are initialised.
    static GasChartHostHooks hooks;
    return hooks;
}

/// The WITS record traces are labelled with the record names; every other field keeps the chart's.
std::string field_display_label(std::string_view field) {
    // WITSA to WITSF match. WITSG or a longer name such as WITSAB gives an empty string, which
    // leaves the label to the chart.
    if (field.size() == 5 && field.substr(0, 4) == "WITS" && field[4] >= 'A' && field[4] <= 'F') {
        return gas_chart_display_label(field);
    }
    return {};
}

}  // namespace

// --- Hooks -----------------------------------------------------------------------------------------------

void set_gas_chart_host_hooks(GasChartHostHooks hooks) {
    hooks_in_force() = std::move(hooks);
}

const GasChartHostHooks& gas_chart_host_hooks() {
    return hooks_in_force();
}

// --- Building -------------------------------------------------------------------------------------------

GasChartHost::GasChartHost(QWidget* page, QTabWidget* notebook) : QObject(page), page_(page), notebook_(notebook) {
    // Publishes the host for the free functions at the end, before the widgets or the chart exist;
    // those functions therefore have to cope with a host that has no chart yet.
    G_GasChartHost.store(this);
    if (notebook_) {
        connect(notebook_, &QTabWidget::currentChanged, this, [this] { tab_changed(); });
    }
}

void GasChartHost::build(QWidget* parent, QWidget* toolbar) {
    build_widgets(parent, toolbar);
    LoadPhaseImageWorker::instance();
    logged("Gas chart DEPENDENT folder failed", [] { ensure_dependent_dir(); });

    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // Waits for the focus to return to the chart's own window while the tab is selected,
            // then passes it to the chart once. The flag is cleared before setFocus(), because
            // that call raises focusChanged again and would otherwise re-enter this branch. `now`
            // is null when the focus leaves the program.
            if (focus_back_after_colour_ && now != nullptr && tab_selected() && chart_box_ &&
                now->window() == chart_box_->window()) {
                focus_back_after_colour_ = false;
                chart_box_->setFocus();
            }
        });
    }

    load_percent_timer_ = new QTimer(this);
    load_percent_timer_->setInterval(1000);
    connect(load_percent_timer_, &QTimer::timeout, this, [this] {
        // Shows progress just while no chart exists; afterwards the view holds a picture that the
        // text must not replace.
        if (loading_ && image_ && !embed_) {
            image_->set_text(to_qstring(fmt::format("{} {:.1f}%", GAS_CHART_LOADING_TEXT, load_percent_)));
        }
    });
    load_percent_timer_->start();

    tick_timer_ = new QTimer(this);
    tick_timer_->setSingleShot(true);
    connect(tick_timer_, &QTimer::timeout, this, [this] { tick(); });
    reload_timer_ = new QTimer(this);
    reload_timer_->setSingleShot(true);
    connect(reload_timer_, &QTimer::timeout, this,
            [this] { logged("Gas chart periodic reload failed", [this] { periodic_reload(); }); });
    countdown_timer_ = new QTimer(this);
    countdown_timer_->setInterval(GAS_CHART_COUNTDOWN_MS);
    connect(countdown_timer_, &QTimer::timeout, this, [this] { update_countdown(); });
    overlay_timer_ = new QTimer(this);
    overlay_timer_->setInterval(1000);
    connect(overlay_timer_, &QTimer::timeout, this, [this] { update_overlay_text(); });

    // Comes after the timers are made, since the later steps of the load stop load_percent_timer_
    // and set the reload timer.
    start_first_load();
    set_reload_timer();
    countdown_timer_->start();
    update_countdown();
    schedule_tick(TICK_MS_HIDDEN);
}

GasChartHost::~GasChartHost() {
    // Clears the global pointer if it still names this host, and leaves a newer host's entry in
    // place. The exchange overwrites its first argument on a mismatch, hence the local copy.
    GasChartHost* self = this;
    G_GasChartHost.compare_exchange_strong(self, nullptr);
    // Deleted by hand; when there is no tooltip the pointer is null and nothing happens.
    delete tooltip_.data();
}

void GasChartHost::build_widgets(QWidget* parent, QWidget* toolbar) {
    auto* area_layout = new QVBoxLayout(parent);
    area_layout->setContentsMargins(0, 0, 0, 0);
    area_layout->setSpacing(0);
    // Without a toolbar from the caller, the bar becomes the first row of the chart area itself.
    QWidget* bar = toolbar;
    if (bar == nullptr) {
        bar = new QWidget(parent);
        area_layout->addWidget(bar);
    }
    chart_box_ = new QFrame(parent);
    chart_box_->setObjectName("gas_chart_box");
    chart_box_->setAccessibleName("Gas chart");
    // The chart can take the keyboard focus by click and by Tab.
    chart_box_->setFocusPolicy(Qt::StrongFocus);
    chart_box_->setStyleSheet(QString("QFrame#gas_chart_box { background-color: %1; }").arg(to_qstring(G_UI_BG_CHART)));
    chart_box_->setMouseTracking(true);
    chart_box_->setMinimumSize(1, 1);
    area_layout->addWidget(chart_box_, 1);
    auto* box_layout = new QVBoxLayout(chart_box_);
    box_layout->setContentsMargins(0, 0, 0, 0);
    image_ = new ChartImageView(chart_box_);
    image_->set_text(GAS_CHART_LOADING_TEXT);
    box_layout->addWidget(image_);

    // Lies over the picture outside the layout, and lets pointer events through so that the chart
    // stays usable while it shows.
    overlay_ = new QLabel(chart_box_);
    overlay_->setObjectName("gas_chart_update_overlay");
    overlay_->setTextFormat(Qt::PlainText);
    overlay_->setFont(ui_font(12));
    overlay_->setStyleSheet("QLabel { color: #ffff00; background-color: #0b0f16; padding: 8px 16px; }");
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->hide();

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    info_bar_ = new QTextEdit(bar);
    info_bar_->setObjectName("gas_chart_info_bar");
    info_bar_->setAccessibleName("Gas chart values under the pointer");
    info_bar_->setReadOnly(true);
    info_bar_->setTextInteractionFlags(Qt::NoTextInteraction);
    info_bar_->setLineWrapMode(QTextEdit::NoWrap);
    info_bar_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info_bar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info_bar_->setFrameShape(QFrame::NoFrame);
    info_bar_->viewport()->setCursor(Qt::ArrowCursor);
    QFont info_font(QStringLiteral("Arial"));
    info_font.setPointSize(8);
    info_bar_->setFont(info_font);
    // One line of text plus 8 pixels, fixed, so that changing values cannot alter the toolbar's
    // height.
    info_bar_->setFixedHeight(QFontMetrics(info_font).height() + 8);
    info_bar_->setStyleSheet(QString("QTextEdit { background-color: %1; color: %2; border: none; }")
                                 .arg(to_qstring(G_UI_BG_PANEL), to_qstring(G_UI_FG_PRIMARY)));
    info_bar_->setMinimumWidth(360);
    row->addWidget(info_bar_, 1);

    reload_label_ = plain_label(bar, "Reload In: --s");
    reload_label_->setObjectName("gas_chart_reload_label");
    reload_label_->setAccessibleName("Gas chart reload count-down; click to pause");
    reload_label_->setFont(ui_font(10));
    // Sized once for its widest text: a label whose size may change asks the whole notebook to lay
    // itself out and repaint at every new text, here once a second.
    QSize widest;
    for (const char* text : {"Reload Paused", "Reload In: 888s"}) {
        reload_label_->setText(text);
        // Keeps the larger width and the larger height separately: hints of 90 by 16 and 100 by 15
        // give 100 by 16.
        widest = widest.expandedTo(reload_label_->sizeHint());
    }
    reload_label_->setText("Reload In: --s");
    reload_label_->setFixedSize(widest);
    reload_label_->setCursor(Qt::PointingHandCursor);
    // A plain label has no click signal, so the host's own eventFilter() takes the press and
    // toggles the pause.
    reload_label_->installEventFilter(this);
    row->addWidget(reload_label_);

    window_label_ = plain_label(bar, "");
    window_label_->setObjectName("gas_chart_window_label");
    window_label_->setAccessibleName("Gas chart window");
    window_label_->setFont(ui_font(9));
    row->addWidget(window_label_);

    row->addWidget(action_button(bar, "PRINT PDF", "gas_chart_print_pdf", [this] { print_pdf(); }));
    previous_button_ = action_button(bar, "PREVIOUS DAY", "gas_chart_previous_day", [this] { previous_day(); });
    row->addWidget(previous_button_);
    next_button_ = action_button(bar, "NEXT DAY", "gas_chart_next_day", [this] { next_day(); });
    row->addWidget(next_button_);
    row->addWidget(action_button(bar, "SHOW NOW", "gas_chart_show_now", [this] { show_now(); }));
    row->addWidget(action_button(bar, "RELOAD CHART", "gas_chart_reload", [this] { reload_chart(); }));

    auto* events = new GasChartHostEvents(*this);
    chart_box_->installEventFilter(events);
    // The view fills the box without margins, so pointer events land on it first; the box is
    // watched as well for its own events, such as keys while it has the focus.
    image_->installEventFilter(events);
}

QWidget* GasChartHost::chart_box() const {
    return chart_box_;
}

void GasChartHost::start_first_load() {
    // Shared, because the loading thread keeps its own reference. The callback limits and rounds
    // what it is told: 41.26 becomes 41.3 and 104 becomes 100.0.
    progress_ = std::make_shared<ThrottledMainThreadProgress>(
        QPointer<QObject>(this),
        [this](double percent) {
            load_percent_ = round_to_decimals(std::clamp(percent, 0.0, 100.0), 1);
            if (loading_ && image_ && !embed_) {
                image_->set_text(to_qstring(fmt::format("{} {:.1f}%", GAS_CHART_LOADING_TEXT, load_percent_)));
            }
        },
        LOAD_PROGRESS_THROTTLE_MS);
    const std::filesystem::path settings = get_chart_settings_file_path();
    // The thread captures copies and a guarded pointer, not `this`. It merely carries the pointer;
    // the host is reached in the posted step on the UI thread, and is skipped there if it has been
    // destroyed meanwhile.
    start_thread({}, [progress = progress_, settings, receiver = QPointer<QObject>(this)] {
        GasChartWindowLoad load;
        bool loaded = logged("Gas chart initial DB load failed", [&] {
            load = load_window_data_in_background(0, [&progress](double p) { progress->report(p); });
        });
        // Done even when the rows could not be read, and before the result is posted, so it is
        // over by the time make_chart() passes the same path to the chart.
        logged("Gas chart settings file check failed", [&] { ensure_chart_settings_file(settings); });
        post_to_ui(receiver, [receiver, load = std::move(load), loaded]() mutable {
            if (auto* host = static_cast<GasChartHost*>(receiver.data())) {
                // A failed read still goes on to finish_first_load(), so that the percent timer
                // stops and make_chart() puts up the failure text.
                if (!loaded) {
                    host->failed_ = true;
                }
                host->finish_first_load(std::move(load));
            }
        });
    });
}

void GasChartHost::finish_first_load(GasChartWindowLoad load) {
    if (shutdown_requested()) {
        return;
    }
    load_percent_timer_->stop();
    // Filled by position, so the order has to match the window's members. Taken here because the
    // load is moved away just below.
    window_ = {load.window_start_pkt_key, load.window_end_pkt_key, load.oldest_pkt_key, load.newest_pkt_key,
               load.rows_per_day};
    // Carries the rows to the next turn of the event loop through a shared pointer, so that
    // copying the callback does not copy the data. They are moved out once, in the call.
    auto shared = std::make_shared<GasChartWindowLoad>(std::move(load));
    QTimer::singleShot(0, this, [this, shared] { make_chart(std::move(*shared)); });
}

void GasChartHost::make_chart(GasChartWindowLoad load) {
    const auto fail = [this] {
        loading_ = false;
        failed_ = true;
        load_percent_timer_->stop();
        image_->set_text(GAS_CHART_FAILED_TEXT);
    };
    // Set earlier when the background read failed. embed_ then stays null, which the other methods
    // treat as having no chart.
    if (failed_) {
        fail();
        return;
    }
    const bool made = logged("Gas chart embed creation failed", [&] {
        // The model is moved into the chart, so after a failure here the loaded rows are used up
        // and cannot serve for a second attempt.
        embed_ = std::make_unique<GasChartEmbed>(get_chart_settings_file_path(), field_display_label,
                                                 std::move(load.model), load.rows_per_hour);
    });
    if (!made) {
        fail();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!logged("Gas chart embed UI finish failed", [this] { finish_chart_ui(); })) {
            // Drops the half-finished chart, so that the checks for embed_ see none and not one
            // without its startup view or callbacks.
            embed_.reset();
            loading_ = false;
            failed_ = true;
            image_->set_text(GAS_CHART_FAILED_TEXT);
        }
    });
}

void GasChartHost::finish_chart_ui() {
    embed_->apply_startup_view();
    // The callbacks below hold a guarded pointer, since the one given to blit() may come back from
    // the image worker after the host is gone.
    QPointer<GasChartHost> self(this);
    embed_->on_jump_preview = [self](std::int64_t key) {
        if (self) {
            self->jump_preview(key);
        }
    };
    embed_->on_jump_commit = [self](std::int64_t key) {
        if (self) {
            self->jump_commit(key);
        }
    };
    embed_->sync_jump_slider_state(window_.oldest, window_.newest, window_.window_end);
    last_saved_zoom_ = G_GasChartZoom.get();
    apply_bank_defaults();
    remember_switch_states();
    update_window_controls();
    draw_frame();
    // loading_ is still true during this blit, which sends the picture through the image worker.
    // The load counts as over once the completion runs; until then a database switch is just noted
    // in switch_pending_.
    blit([self] {
        if (self) {
            self->loading_ = false;
            self->set_reload_timer();
            if (self->switch_pending_) {
                // The job changed while the first window was being read from the old one.
                self->switch_pending_ = false;
                self->reload_after_database_switch();
            }
        }
    });
}

// --- Showing ------------------------------------------------------------------------------------------

QSize GasChartHost::target_size() const {
    // A box of 1 pixel or less has not been laid out yet. The chart's own size stands in for it,
    // or the default window size before there is a chart.
    if (chart_box_ && chart_box_->width() > 1 && chart_box_->height() > 1) {
        return chart_box_->size();
    }
    return embed_ ? QSize(embed_->width, embed_->height) : QSize(WINDOW_WIDTH, WINDOW_HEIGHT);
}

void GasChartHost::match_chart_size() {
    if (!embed_ || !chart_box_ || chart_box_->width() <= 1 || chart_box_->height() <= 1) {
        return;
    }
    embed_->set_device_pixel_ratio(chart_box_->devicePixelRatioF());
    embed_->resize(chart_box_->width(), chart_box_->height());
}

// Brings the chart's surface to the view and sees that the completion runs on each path: at once
// without a chart, through the image worker during a load or reload, and otherwise at the end.
void GasChartHost::blit(std::function<void()> completion) {
    if (!embed_) {
        if (completion) {
            completion();
        }
        return;
    }
    const bool shown = logged("Gas chart blit failed", [&] {
        match_chart_size();
        if (embed_->get_surface().isNull()) {
            draw_frame();
        }
        const QImage& surface = embed_->get_surface();
        const QSize target = target_size();
        if (loading_ || reload_running_) {
            LoadPhaseImageWorker::instance().submit(image_, surface, target, std::move(completion));
            // Moving from a function object leaves it in an unspecified state. Emptying it keeps
            // the check at the end from running the completion a second time.
            completion = {};
            return;
        }
        const double dpr = surface.devicePixelRatio();
        // Works in device pixels and rounds up: a width of 801 at a ratio of 1.25 is 1001.25 and
        // becomes 1002, so no edge stays uncovered. A surface already of that size is shown
        // without resampling.
        const QSize pixels(static_cast<int>(std::ceil(target.width() * dpr)),
                           static_cast<int>(std::ceil(target.height() * dpr)));
        if (surface.size() == pixels) {
            image_->set_image(surface);
        } else {
            QImage scaled = lanczos_resized(surface, pixels.width(), pixels.height());
            // Marks the scaled picture with the screen's ratio, so that it is drawn at the
            // target's logical size and not enlarged by the ratio.
            scaled.setDevicePixelRatio(dpr);
            image_->set_image(std::move(scaled));
        }
    });
    (void)shown;
    if (completion) {
        completion();
    }
}

void GasChartHost::draw_frame(const std::vector<ChartPointerEvent>& events) {
    // Needs a chart: embed_ is used without a check, and the callers here make sure of it.
    // Matching the size first means the frame is drawn for the box as it is now.
    match_chart_size();
    embed_->tick(events, true);
    // Cleared after the chart's tick: a jump preview it starts is in this frame.
    picture_stale_ = false;
    if (chart_box_) {
        drawn_canvas_.take(*chart_box_);
    }
}

void GasChartHost::draw_and_show() {
    if (!embed_) {
        return;
    }
    draw_frame();
    blit();
    update_readout();
}

QImage GasChartHost::render_image(QSize size) {
    // A default QSize is invalid and selects the chart's own size. A size of 0 by 0 counts as
    // valid, and so ends in the null image below.
    if (embed_ && !size.isValid()) {
        size = QSize(embed_->width, embed_->height);
    }
    if (!embed_ || size.width() < 1 || size.height() < 1) {
        return {};
    }
    // Borrows the live chart for the report: its size and hover line are noted, changed for one
    // frame and then put back. The pixel ratio is 1 so that the requested size is in real pixels.
    const int old_w = embed_->width;
    const int old_h = embed_->height;
    const std::optional<int> hover = embed_->hover_y();
    embed_->clear_chart_hover_line();
    embed_->set_device_pixel_ratio(1.0);
    embed_->resize(size.width(), size.height());
    embed_->tick({}, true);
    // A deep copy, taken before the chart is resized back and its surface reused.
    QImage out = embed_->get_surface().copy();
    embed_->set_hover_y(hover);
    // The old size is restored first because match_chart_size() does nothing while the box is not
    // laid out. When it is, that call also brings back the screen's pixel ratio.
    embed_->resize(old_w, old_h);
    match_chart_size();
    picture_stale_ = true;  // the surface now holds the report's frame
    if (out.size() != size) {
        out = lanczos_resized(out, size.width(), size.height());
    }
    return out;
}

std::optional<GasChartShown> GasChartHost::shown() const {
    if (!embed_) {
        return std::nullopt;
    }
    return embed_->shown();
}

bool GasChartHost::tab_selected() const {
    if (!page_) {
        return false;
    }
    // Without a notebook there is no current tab to compare with, so the page's visibility
    // decides.
    return notebook_ ? notebook_->currentWidget() == page_ : page_->isVisible();
}

bool GasChartHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == reload_label_ && event->type() == QEvent::MouseButtonPress) {
        logged("Gas chart reload label toggle failed", [this] { toggle_reload_pause(); });
        // The press ends here and does not go on to the label.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// --- Registration --------------------------------------------------------------------------------------

void build_gas_chart_tab(QWidget* page, QTabWidget* notebook) {
    // Without a notebook given, the one the page was added to.
    for (QObject* up = page->parent(); up != nullptr && notebook == nullptr; up = up->parent()) {
        notebook = qobject_cast<QTabWidget*>(up);
    }
    // The host is the page's first child, so that it goes before the widgets whose events it
    // filters when the page is destroyed.
    auto* host = new GasChartHost(page, notebook);
    auto* grid = new QVBoxLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    auto* toolbar = new QWidget(page);
    toolbar->setObjectName("gas_chart_toolbar");
    grid->addWidget(toolbar);
    auto* area = new QWidget(page);
    area->setObjectName("gas_chart_area");
    grid->addWidget(area, 1);
    // Needs both widgets already in the page's layout, and starts the first load, so the tab shows
    // the loading text from here on.
    host->build(area, toolbar);
    host->tab_changed();  // remembers whether the tab is selected
}

void gas_chart_reload_after_database_switch() {
    if (GasChartHost* host = G_GasChartHost.load()) {
        logged("schedule gas chart reload after database switch", [host] { host->reload_after_database_switch(); });
    }
}

bool save_gas_chart_settings_if_built() {
    GasChartHost* host = G_GasChartHost.load();
    // The checks run from left to right, so save_settings() is reached just when both host and
    // chart exist. False therefore means either no chart or a save that reported failure.
    return host != nullptr && host->embed() != nullptr && host->embed()->save_settings();
}

QImage render_gas_chart_image(QSize size) {
    GasChartHost* host = G_GasChartHost.load();
    return host != nullptr ? host->render_image(size) : QImage();
}

std::optional<GasChartShown> gas_chart_shown() {
    GasChartHost* host = G_GasChartHost.load();
    return host != nullptr ? host->shown() : std::nullopt;
}

}  // namespace vl
