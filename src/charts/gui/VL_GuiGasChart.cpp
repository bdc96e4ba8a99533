#include "charts/gui/VL_GuiGasChart.h"

#include "charts/gui/VL_GuiChromat.h"
#include "charts/gui/VL_GuiGasChartParts.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "ui/VL_ImageResample.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <fmt/format.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

GasChartHostHooks& hooks_in_force() {
    static GasChartHostHooks hooks;
    return hooks;
}

constexpr std::array<TraceBankSlot, 9> TRACE_FIELD_TO_GC{{
    {"GasUnits", GC_GAS_TRACE_GAS},
    {"C1_GU", GC_GAS_TRACE_C1},
    {"C2_GU", GC_GAS_TRACE_C2},
    {"C3_GU", GC_GAS_TRACE_C3},
    {"IC4_GU", GC_GAS_TRACE_IC4},
    {"NC4_GU", GC_GAS_TRACE_NC4},
    {"IC5_GU", GC_GAS_TRACE_IC5},
    {"NC5_GU", GC_GAS_TRACE_NC5},
    {"ROP_Ft_Hr", GC_GAS_TRACE_ROP},
}};

std::optional<int> bank_slot_of(std::string_view field) {
    for (const auto& link : TRACE_FIELD_TO_GC) {
        if (link.field == field) {
            return link.slot;
        }
    }
    return std::nullopt;
}

/// The WITS record traces are labelled with the record names; every other field keeps the chart's.
std::string field_display_label(std::string_view field) {
    if (field.size() == 5 && field.substr(0, 4) == "WITS" && field[4] >= 'A' && field[4] <= 'F') {
        return gas_chart_display_label(field);
    }
    return {};
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// --- Support classes --------------------------------------------------------------------------------

ChartImageView::ChartImageView(QWidget* parent) : QWidget(parent) {
    setObjectName("gas_chart_image");
    setAccessibleName("Gas chart");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(12);
    setFont(f);
}

void ChartImageView::set_text(const QString& text) {
    text_ = text;
    image_ = QImage();
    setAccessibleDescription(text);
    update();
}

void ChartImageView::set_image(QImage image) {
    image_ = std::move(image);
    text_.clear();
    update();
}

void ChartImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(qs(G_UI_BG_CHART)));
    if (!image_.isNull()) {
        p.drawImage(0, 0, image_);
    } else if (!text_.isEmpty()) {
        p.setPen(QColor(qs(G_UI_FG_PRIMARY)));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }
}

ThrottledMainThreadProgress::ThrottledMainThreadProgress(QPointer<QObject> receiver, std::function<void(double)> apply,
                                                         int delay_ms)
    : receiver_(std::move(receiver)), apply_(std::move(apply)), delay_ms_(std::max(50, delay_ms)) {}

void ThrottledMainThreadProgress::report(double percent) {
    latest_.store(percent);
    if (pending_.exchange(true)) {
        return;
    }
    std::weak_ptr<ThrottledMainThreadProgress> weak = weak_from_this();
    post_to_ui(receiver_, [weak] {
        if (auto self = weak.lock()) {
            QTimer::singleShot(self->delay_ms_, self->receiver_.data(), [weak] {
                if (auto me = weak.lock()) {
                    me->flush();
                }
            });
        }
    });
}

void ThrottledMainThreadProgress::flush() {
    pending_.store(false);
    const double value = latest_.exchange(std::numeric_limits<double>::quiet_NaN());
    if (!std::isnan(value) && apply_) {
        apply_(value);
    }
}

LoadPhaseImageWorker& LoadPhaseImageWorker::instance() {
    // Made once and never destroyed: its thread waits for jobs as long as the process lives.
    static LoadPhaseImageWorker* worker = new LoadPhaseImageWorker();
    return *worker;
}

LoadPhaseImageWorker::LoadPhaseImageWorker() {
    start_thread({}, [this] { run(); });
}

void LoadPhaseImageWorker::submit(QPointer<ChartImageView> view, QImage surface, QSize target,
                                  std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        if (job_) {
            // The newer frame replaces the one not yet converted; what was to follow the older
            // display still follows the newer one, so a reload always finishes.
            auto earlier = std::move(job_->completion);
            auto later = std::move(completion);
            completion = [earlier = std::move(earlier), later = std::move(later)] {
                if (earlier) {
                    earlier();
                }
                if (later) {
                    later();
                }
            };
        }
        job_ = Job{std::move(view), std::move(surface), target, std::move(completion)};
    }
    wake_.notify_one();
}

void LoadPhaseImageWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return job_.has_value(); });
            if (!job_) {
                continue;
            }
            job = std::move(*job_);
            job_.reset();
        }
        QImage shown;
        logged("Gas chart image conversion failed", [&] {
            const double dpr = job.surface.devicePixelRatio();
            const QSize pixels(static_cast<int>(std::ceil(job.target.width() * dpr)),
                               static_cast<int>(std::ceil(job.target.height() * dpr)));
            shown = job.surface.size() == pixels
                        ? job.surface
                        : job.surface.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shown.setDevicePixelRatio(dpr);
        });
        post_to_ui(QPointer<QObject>(job.view.data()),
                   [view = job.view, shown = std::move(shown), completion = std::move(job.completion)]() mutable {
                       if (view && !shown.isNull()) {
                           logged("Gas chart image display failed", [&] { view->set_image(std::move(shown)); });
                       }
                       if (completion) {
                           completion();
                       }
                   });
    }
}

/// Pointer, wheel and size events of the chart box and the image, handed to the host.
class GasChartHostEvents final : public QObject {
public:
    GasChartHostEvents(GasChartHost& host) : QObject(&host), host_(host) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* box = host_.chart_box();
        const auto box_pos = [&](QPointF p) {
            auto* w = qobject_cast<QWidget*>(watched);
            return w && box && w != box ? w->mapTo(box, p.toPoint()) : p.toPoint();
        };
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* e = static_cast<QMouseEvent*>(event);
                host_.last_input_ = monotonic();
                logged("Gas chart pointer input failed",
                       [&] { host_.mouse_press(box_pos(e->position()), e->button()); });
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                host_.last_input_ = monotonic();
                logged("Gas chart pointer input failed",
                       [&] { host_.mouse_release(box_pos(e->position()), e->button()); });
                return true;
            }
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                host_.last_input_ = monotonic();
                logged("Gas chart pointer input failed",
                       [&] { host_.mouse_move(box_pos(e->position()), e->globalPosition().toPoint()); });
                return true;
            }
            case QEvent::Leave:
                // The image fills the box: leaving either is leaving the chart.
                if (watched == box || watched == static_cast<QObject*>(host_.image_.get())) {
                    host_.mouse_leave();
                }
                break;
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(event);
                host_.last_input_ = monotonic();
                logged("Gas chart wheel failed", [&] {
                    host_.wheel(box_pos(e->position()), e->angleDelta().y(),
                                e->modifiers().testFlag(Qt::ShiftModifier));
                });
                return true;
            }
            case QEvent::Resize:
                if (watched == box) {
                    logged("Gas chart resize failed", [&] {
                        if (box->width() > 1 && box->height() > 1 && host_.embed() && !host_.loading()) {
                            host_.blit();
                        }
                    });
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    GasChartHost& host_;
};

// --- Hooks and bank links -----------------------------------------------------------------------------

const std::array<TraceBankSlot, 9>& gas_chart_trace_bank_slots() {
    return TRACE_FIELD_TO_GC;
}

void set_gas_chart_host_hooks(GasChartHostHooks hooks) {
    hooks_in_force() = std::move(hooks);
}

const GasChartHostHooks& gas_chart_host_hooks() {
    return hooks_in_force();
}

// --- Building -------------------------------------------------------------------------------------------

GasChartHost::GasChartHost(QWidget* page, QTabWidget* notebook) : QObject(page), page_(page), notebook_(notebook) {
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
        if (loading_ && image_ && !embed_) {
            image_->set_text(qs(fmt::format("{} {:.1f}%", GAS_CHART_LOADING_TEXT, load_percent_)));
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

    start_first_load();
    set_reload_timer();
    countdown_timer_->start();
    update_countdown();
    schedule_tick(TICK_MS_HIDDEN);
}

GasChartHost::~GasChartHost() {
    GasChartHost* self = this;
    G_GasChartHost.compare_exchange_strong(self, nullptr);
    delete tooltip_.data();
}

void GasChartHost::build_widgets(QWidget* parent, QWidget* toolbar) {
    auto* area_layout = new QVBoxLayout(parent);
    area_layout->setContentsMargins(0, 0, 0, 0);
    area_layout->setSpacing(0);
    QWidget* bar = toolbar;
    if (bar == nullptr) {
        bar = new QWidget(parent);
        area_layout->addWidget(bar);
    }
    chart_box_ = new QFrame(parent);
    chart_box_->setObjectName("gas_chart_box");
    chart_box_->setAccessibleName("Gas chart");
    chart_box_->setFocusPolicy(Qt::StrongFocus);
    chart_box_->setStyleSheet(QString("QFrame#gas_chart_box { background-color: %1; }").arg(qs(G_UI_BG_CHART)));
    chart_box_->setMouseTracking(true);
    chart_box_->setMinimumSize(1, 1);
    area_layout->addWidget(chart_box_, 1);
    auto* box_layout = new QVBoxLayout(chart_box_);
    box_layout->setContentsMargins(0, 0, 0, 0);
    image_ = new ChartImageView(chart_box_);
    image_->set_text(GAS_CHART_LOADING_TEXT);
    box_layout->addWidget(image_);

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
    info_bar_->setFixedHeight(QFontMetrics(info_font).height() + 8);
    info_bar_->setStyleSheet(QString("QTextEdit { background-color: %1; color: %2; border: none; }")
                                 .arg(qs(G_UI_BG_PANEL), qs(G_UI_FG_PRIMARY)));
    info_bar_->setMinimumWidth(360);
    row->addWidget(info_bar_, 1);

    reload_label_ = plain_label(bar, "Reload In: --s");
    reload_label_->setObjectName("gas_chart_reload_label");
    reload_label_->setAccessibleName("Gas chart reload count-down; click to pause");
    reload_label_->setFont(ui_font(10));
    reload_label_->setCursor(Qt::PointingHandCursor);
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
    image_->installEventFilter(events);
}

QWidget* GasChartHost::chart_box() const {
    return chart_box_;
}

void GasChartHost::start_first_load() {
    progress_ = std::make_shared<ThrottledMainThreadProgress>(
        QPointer<QObject>(this),
        [this](double percent) {
            load_percent_ = round_to_decimals(std::clamp(percent, 0.0, 100.0), 1);
            if (loading_ && image_ && !embed_) {
                image_->set_text(qs(fmt::format("{} {:.1f}%", GAS_CHART_LOADING_TEXT, load_percent_)));
            }
        },
        LOAD_PROGRESS_THROTTLE_MS);
    const std::filesystem::path settings = get_chart_settings_file_path();
    start_thread({}, [progress = progress_, settings, receiver = QPointer<QObject>(this)] {
        GasChartWindowLoad load;
        bool loaded = logged("Gas chart initial DB load failed", [&] {
            load = load_window_data_in_background(0, [&progress](double p) { progress->report(p); });
        });
        logged("Gas chart settings file check failed", [&] { ensure_chart_settings_file(settings); });
        post_to_ui(receiver, [receiver, load = std::move(load), loaded]() mutable {
            if (auto* host = static_cast<GasChartHost*>(receiver.data())) {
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
    window_ = {load.window_start_pkt_key, load.window_end_pkt_key, load.oldest_pkt_key, load.newest_pkt_key,
               load.rows_per_day};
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
    if (failed_) {
        fail();
        return;
    }
    const bool made = logged("Gas chart embed creation failed", [&] {
        embed_ = std::make_unique<GasChartEmbed>(get_chart_settings_file_path(), field_display_label,
                                                 std::move(load.model), load.rows_per_hour);
    });
    if (!made) {
        fail();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!logged("Gas chart embed UI finish failed", [this] { finish_chart_ui(); })) {
            embed_.reset();
            loading_ = false;
            failed_ = true;
            image_->set_text(GAS_CHART_FAILED_TEXT);
        }
    });
}

void GasChartHost::finish_chart_ui() {
    embed_->set_dark_mode(true);
    embed_->apply_startup_view();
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
            completion = {};
            return;
        }
        const double dpr = surface.devicePixelRatio();
        const QSize pixels(static_cast<int>(std::ceil(target.width() * dpr)),
                           static_cast<int>(std::ceil(target.height() * dpr)));
        if (surface.size() == pixels) {
            image_->set_image(surface);
        } else {
            QImage scaled = lanczos_resized(surface, pixels.width(), pixels.height());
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
    if (embed_ && !size.isValid()) {
        size = QSize(embed_->width, embed_->height);
    }
    if (!embed_ || size.width() < 1 || size.height() < 1) {
        return {};
    }
    const int old_w = embed_->width;
    const int old_h = embed_->height;
    const std::optional<int> hover = embed_->hover_y();
    embed_->clear_chart_hover_line();
    embed_->set_device_pixel_ratio(1.0);
    embed_->resize(size.width(), size.height());
    embed_->tick({}, true);
    QImage out = embed_->get_surface().copy();
    embed_->set_hover_y(hover);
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

std::pair<int, int> GasChartHost::surface_pos(QPoint box_pos) const {
    if (!embed_) {
        return {box_pos.x(), box_pos.y()};
    }
    // The image is scaled down when the box is smaller than the chart's least size.
    const QSize target = target_size();
    double x = box_pos.x();
    double y = box_pos.y();
    if (target.width() > 0 && target.width() != embed_->width) {
        x = x * embed_->width / target.width();
    }
    if (target.height() > 0 && target.height() != embed_->height) {
        y = y * embed_->height / target.height();
    }
    return {std::clamp(static_cast<int>(x), 0, embed_->width - 1),
            std::clamp(static_cast<int>(y), 0, embed_->height - 1)};
}

// --- Input ----------------------------------------------------------------------------------------------

void GasChartHost::queue_event(ChartPointerEvent event) {
    events_.push_back(event);
}

void GasChartHost::mouse_press(QPoint pos, Qt::MouseButton button) {
    if (!embed_) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    if (button == Qt::LeftButton) {
        if (chart_box_) {
            chart_box_->setFocus();
        }
        press_pos_ = std::pair{x, y};
        queue_event({ChartPointerEvent::Type::Press, 1, x, y});
    } else if (button == Qt::RightButton) {
        if (const auto field = embed_->get_field_checkbox_at(x, y)) {
            hide_tooltip();
            open_field_popup(*field);
        } else {
            queue_event({ChartPointerEvent::Type::Press, 3, x, y});
        }
    }
}

void GasChartHost::mouse_release(QPoint pos, Qt::MouseButton button) {
    if (!embed_) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    if (button == Qt::RightButton) {
        return;  // a right click goes no further
    }
    if (button != Qt::LeftButton) {
        return;
    }
    const std::optional<std::pair<int, int>> press = press_pos_;
    press_pos_.reset();
    if (press && !loading_ && std::abs(x - press->first) <= GAS_CHART_CLICK_SLOP_PX &&
        std::abs(y - press->second) <= GAS_CHART_CLICK_SLOP_PX && !embed_->get_field_checkbox_at(x, y)) {
        if (const auto key = embed_->pkt_key_at_cg_volts_trace_click(x, y)) {
            schedule_show_chromatograph_for_pkt_key(*key);
            return;
        }
    }
    queue_event({ChartPointerEvent::Type::Release, 1, x, y});
}

void GasChartHost::mouse_move(QPoint pos, QPoint global) {
    if (!embed_) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    queue_event({ChartPointerEvent::Type::Motion, 0, x, y});
    pointer_ = std::pair{x, y};
    pointer_global_ = global;
    update_tooltip(global);
}

void GasChartHost::mouse_leave() {
    hide_tooltip();
    pointer_.reset();
    pointer_global_.reset();
    if (!embed_) {
        return;
    }
    logged("Gas chart hover line clear failed", [this] {
        embed_->clear_chart_hover_line();
        picture_stale_ = true;
        if (!loading_ && !reload_running_) {
            draw_frame();
            blit();
        }
        if (info_bar_ && !jump_preview_) {
            info_bar_->clear();
        }
    });
}

void GasChartHost::wheel(QPoint pos, int delta, bool shift) {
    if (!embed_ || delta == 0) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    if (!embed_->output_rect.contains(x, y)) {
        return;
    }
    const double notches = std::abs(delta) / 120.0;
    if (shift) {
        zoom_remaining_ += (delta > 0 ? -1.0 : 1.0) * GAS_CHART_MOUSEWHEEL_ZOOM_STEP * notches;
    } else {
        scroll_remaining_ += (delta < 0 ? 1.0 : -1.0) * GAS_CHART_MOUSEWHEEL_PAN_STEP * notches *
                             mousewheel_pan_step_factor(embed_->zoom_slider.value);
    }
    note_user_navigation();
}

void GasChartHost::update_tooltip(QPoint global) {
    if (!embed_ || loading_ || !pointer_ || !embed_->get_field_checkbox_at(pointer_->first, pointer_->second)) {
        hide_tooltip();
        return;
    }
    if (!tooltip_) {
        tooltip_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        tooltip_->setObjectName(RT_CLICK_TIP_OBJECT_NAME);
        tooltip_->setTextFormat(Qt::PlainText);
        tooltip_->setText(qs(RT_CLICK_SETTINGS_TOOLTIP_TEXT));
        tooltip_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        tooltip_->setFont(ui_font(8));
        tooltip_->setStyleSheet(
            "QLabel { color: #000000; background-color: #ffffe0; border: 1px solid #000000; padding: 2px 4px; }");
        skip_screen_center(tooltip_);
    }
    tooltip_->move(global + QPoint(12, 12));
    tooltip_->show();
}

void GasChartHost::hide_tooltip() {
    if (tooltip_) {
        tooltip_->deleteLater();
        tooltip_.clear();
    }
}

// --- Tick ----------------------------------------------------------------------------------------------

void GasChartHost::schedule_tick(int ms) {
    if (tick_timer_) {
        tick_timer_->start(ms);
    }
}

void GasChartHost::tick() {
    if (shutdown_requested()) {
        return;
    }
    int next = TICK_MS_HIDDEN;
    logged("Gas chart tick failed", [&] { next = tick_once(); });
    ++ticks_;
    schedule_tick(next);
}

bool GasChartHost::moving() const {
    return embed_ && (scroll_remaining_ != 0.0 || zoom_remaining_ != 0.0 ||
                      monotonic() - last_input_ < GAS_CHART_MOVING_SEC || embed_->jump_slider.dragging);
}

bool GasChartHost::frame_can_differ() const {
    if (!embed_) {
        return false;
    }
    // The first frames after new rows are drawn with fewer of them; the full one must follow.
    if (embed_->light_frames_pending() > 0) {
        return true;
    }
    // A size or pixel ratio that the last frame was not painted for.
    return chart_box_ && drawn_canvas_.differs(*chart_box_);
}

bool GasChartHost::frame_owed() const {
    const bool shown_again = !was_shown_ && tab_selected();
    return embed_ && !loading_ && (picture_stale_ || shown_again || !events_.empty() || moving() || frame_can_differ());
}

int GasChartHost::tick_once() {
    int next = TICK_MS_HIDDEN;
    const bool selected = tab_selected();
    if (selected && !was_shown_) {
        picture_stale_ = true;  // the frame on show may predate what changed while hidden
    }
    was_shown_ = selected;
    if (selected && embed_ && !loading_) {
        if (reload_running_) {
            next = TICK_MS_LOAD_BUSY;
        } else {
            const auto spend = [this](double& remaining, auto&& move) {
                if (remaining == 0.0) {
                    return;
                }
                const double part = remaining * GAS_CHART_SPEND_SHARE;
                move(part);
                picture_stale_ = true;
                remaining -= part;
                if (std::abs(remaining) < 0.001) {
                    remaining = 0.0;
                }
                note_user_navigation();
            };
            spend(scroll_remaining_, [this](double d) { embed_->scroll_updown_slider(d); });
            spend(zoom_remaining_, [this](double d) { embed_->scroll_zoom_slider(d); });

            std::vector<ChartPointerEvent> events = std::move(events_);
            events_.clear();
            const auto motions = std::count_if(events.begin(), events.end(), [](const ChartPointerEvent& e) {
                return e.type == ChartPointerEvent::Type::Motion;
            });
            if (motions > 1) {
                ChartPointerEvent last_motion;
                std::vector<ChartPointerEvent> kept;
                for (const auto& e : events) {
                    if (e.type == ChartPointerEvent::Type::Motion) {
                        last_motion = e;
                    } else {
                        kept.push_back(e);
                    }
                }
                kept.push_back(last_motion);
                events = std::move(kept);
            }
            const bool is_moving = moving();
            if (is_moving || !events.empty() || frame_can_differ()) {
                picture_stale_ = true;
            }
            // While moving every tick draws; at rest every 4th, and only a picture that changed.
            bool draw = is_moving || motions > 0;
            if (!draw) {
                idle_counter_ = (idle_counter_ + 1) % 4;
                draw = idle_counter_ == 0 && picture_stale_;
            }
            if (draw) {
                draw_frame(events);
            } else if (!events.empty()) {
                match_chart_size();
                embed_->tick(events, false);
            }
            if (draw || !events.empty()) {
                note_slider_movement();
                copy_switches_to_bank();
                copy_zoom_to_settings();
            }
            if (draw) {
                logged("Gas chart blit failed", [this] {
                    blit();
                    update_readout();
                });
            }
            next = is_moving ? TICK_MS_VISIBLE : TICK_MS_IDLE;
        }
    }
    return next;
}

void GasChartHost::remember_switch_states() {
    switch_states_.clear();
    if (!embed_) {
        return;
    }
    for (const auto& box : embed_->checkboxes) {
        switch_states_.emplace_back(box.label, box.checked);
    }
}

void GasChartHost::apply_bank_defaults() {
    if (!embed_ || !G_GCkBx.exists()) {
        return;
    }
    const NamedTable<bool> saved = load_checkbox_settings(embed_->settings_path);
    for (auto& box : embed_->checkboxes) {
        const auto slot = bank_slot_of(box.label);
        if (slot && !saved.contains(box.label) && G_GCkBx.contains(*slot)) {
            box.checked = G_GCkBx.value(*slot) != 0;
        }
    }
}

void GasChartHost::copy_switches_to_bank() {
    if (!embed_ || !G_GCkBx.exists()) {
        return;
    }
    bool changed = false;
    for (const auto& box : embed_->checkboxes) {
        const auto slot = bank_slot_of(box.label);
        if (!slot || !G_GCkBx.contains(*slot)) {
            continue;
        }
        auto seen = std::find_if(switch_states_.begin(), switch_states_.end(),
                                 [&](const auto& s) { return s.first == box.label; });
        if (seen == switch_states_.end()) {
            switch_states_.emplace_back(box.label, box.checked);
            continue;
        }
        if (seen->second != box.checked) {
            seen->second = box.checked;
            set_if_changed(G_GCkBx.at(*slot), box.checked ? 1 : 0);
            changed = true;
        }
    }
    if (changed) {
        schedule_param_save();
    }
}

void GasChartHost::copy_zoom_to_settings() {
    if (!embed_) {
        return;
    }
    const double z = embed_->zoom_slider.value;
    if (std::abs(z - last_saved_zoom_) >= 0.0005) {
        G_GasChartZoom.set(std::clamp(z, 0.0, 1.0));
        last_saved_zoom_ = z;
        schedule_param_save();
    }
}

void GasChartHost::note_slider_movement() {
    if (!embed_) {
        return;
    }
    const double z = embed_->zoom_slider.value;
    const double p = embed_->updown_slider.value;
    const double j = embed_->jump_slider.value;
    if (last_z_ >= 0) {
        const bool moved =
            std::abs(z - last_z_) >= 1e-6 || std::abs(p - last_p_) >= 1e-6 || std::abs(j - last_j_) >= 1e-6;
        if (moved || embed_->jump_slider.dragging) {
            note_user_navigation();
        }
    }
    last_z_ = z;
    last_p_ = p;
    last_j_ = j;
}

void GasChartHost::set_info_bar(const std::vector<InfoBarPiece>& pieces) {
    if (!info_bar_) {
        return;
    }
    info_bar_->clear();
    QTextCursor cursor(info_bar_->document());
    for (const auto& piece : pieces) {
        const QColor colour(qs(piece.colour));
        QTextCharFormat format;
        format.setForeground(colour);
        // A dark trace colour stands on the light ground its switch label has.
        if (checkbox_label_is_dark(Rgb{colour.red(), colour.green(), colour.blue()})) {
            format.setBackground(to_qcolor(CHECKBOX_LABEL_DARK_BG_COLOR));
        }
        cursor.insertText(qs(piece.text), format);
    }
}

std::string GasChartHost::info_bar_text() const {
    return info_bar_ ? info_bar_->toPlainText().toStdString() : std::string();
}

void GasChartHost::update_readout() {
    if (!embed_ || !pointer_ || jump_preview_) {
        return;
    }
    if (!embed_->output_rect.contains(pointer_->first, pointer_->second)) {
        if (info_bar_) {
            info_bar_->clear();
        }
        return;
    }
    set_info_bar(gas_chart_readout_pieces(embed_->get_depth_at_position(pointer_->first, pointer_->second),
                                          embed_->field_colors_override, G_UI_FG_MUTED));
}

bool GasChartHost::tab_selected() const {
    if (!page_) {
        return false;
    }
    return notebook_ ? notebook_->currentWidget() == page_ : page_->isVisible();
}

bool GasChartHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == reload_label_ && event->type() == QEvent::MouseButtonPress) {
        logged("Gas chart reload label toggle failed", [this] { toggle_reload_pause(); });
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
