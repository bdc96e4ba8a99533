#include "charts/gui/VL_GuiChromat.h"

#include "charts/VL_Chromat.h"
#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_ReadCF.h"
#include "charts/VL_WriteETime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "ui/VL_ImageResample.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vl {

namespace {

ChromatographTabHooks g_tab_hooks;

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr std::string_view PEAK_STYLE = "Vesperline.ChromatPeak.TButton";
constexpr std::string_view PEAK_ACTIVE_STYLE = "Vesperline.ChromatPeakActive.TButton";
constexpr std::string_view HINT_BLACK = "#000000";
constexpr std::string_view HINT_BLUE = "#0000ff";

QTimer* single_shot_timer(QObject* parent, int ms) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

void set_label_colour(QLabel* label, std::string_view colour) {
    label->setStyleSheet(
        QString("QLabel { background-color: #ffffff; color: %1; padding: 1px 3px; }").arg(qstr(colour)));
}

QLabel* overlay_label(QWidget* parent, const char* object_name, const QString& accessible, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setAccessibleName(accessible);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui_font(9, bold));
    set_label_colour(label, HINT_BLACK);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

/// Pointer, wheel and size events of the trace, the chart box and the slider, handed to the tab.
class TraceEvents final : public QObject {
public:
    TraceEvents(QObject* parent, ChromatographTab& tab, QWidget* trace, QWidget* box)
        : QObject(parent), tab_(tab), trace_(trace), box_(box) {}

    std::function<void()> on_box_resized;
    std::function<void()> on_paned_resized;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Wheel: {
                auto* wheel = static_cast<QWheelEvent*>(event);
                const int delta = wheel->angleDelta().y();
                logged("Chromatograph wheel failed", [&] { tab_.wheel(delta); });
                event->accept();
                return true;  // the turn goes no further
            }
            case QEvent::MouseMove:
                if (watched == trace_ || watched == box_) {
                    const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x() - offset_x(watched);
                    logged("Chromatograph trace mouse seconds failed", [&] { tab_.trace_pointer_moved(x); });
                }
                break;
            case QEvent::Leave:
                if (watched == trace_ || watched == box_) {
                    logged("Chromatograph trace mouse seconds failed", [&] { tab_.trace_pointer_left(); });
                }
                break;
            case QEvent::MouseButtonDblClick:
                if ((watched == trace_ || watched == box_) &&
                    static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x() - offset_x(watched);
                    logged("Chromatograph WRITEETIME double-click failed", [&] { tab_.trace_double_click(x); });
                    return true;
                }
                break;
            case QEvent::Show:
            case QEvent::Resize:
                if (watched == box_ && on_box_resized) {
                    logged("Chromatograph chart resize failed", on_box_resized);
                } else if (qobject_cast<QSplitter*>(watched) != nullptr && on_paned_resized) {
                    logged("Chromatograph paned sash init failed", on_paned_resized);
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    /// Pointer positions are taken in the trace label's pixels.
    int offset_x(QObject* watched) const { return watched == box_ ? trace_->x() : 0; }

    ChromatographTab& tab_;
    QWidget* trace_;
    QWidget* box_;
};

ChromatographTab* tab_in_force() {
    return G_ChromatographTab.load();
}

/// Posts `fn` to run on the tab; nothing while no tab exists.
void post_to_tab(std::string_view context, std::function<void(ChromatographTab&)> fn) {
    if (tab_in_force() == nullptr) {
        return;
    }
    try {
        post_chromatograph_ui([fn = std::move(fn), context = std::string(context)] {
            if (ChromatographTab* tab = tab_in_force()) {
                logged(context, [&] { fn(*tab); });
            }
        });
    } catch (...) {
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
    G_ChromatographTab.compare_exchange_strong(self, nullptr);
}

void ChromatographTab::build(QWidget* frame) {
    auto* outer = new QHBoxLayout(frame);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* paned = new QSplitter(Qt::Horizontal, frame);
    paned->setObjectName("chromat_paned");
    paned->setChildrenCollapsible(false);
    outer->addWidget(paned);
    paned_ = paned;

    // Trace side.
    auto* left = new QWidget(paned);
    left->setObjectName("chromat_trace_side");
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(4, 4, 4, 4);
    left_layout->setSpacing(6);

    auto* top_row = new QWidget(left);
    auto* top_layout = new QHBoxLayout(top_row);
    top_layout->setContentsMargins(0, 0, 0, 0);
    top_layout->setSpacing(6);
    auto* box = new QFrame(top_row);
    box->setObjectName("chromat_chart_box");
    box->setAccessibleName("Chromatograph trace area");
    apply_surface_options(box, chart_surface_options());
    auto* box_layout = new QVBoxLayout(box);
    const int border = chart_surface_options().highlight_thickness;
    box_layout->setContentsMargins(border, border, border, border);
    auto* trace = new QLabel(box);
    trace->setObjectName("chromat_trace");
    trace->setAccessibleName("Chromatograph trace");
    trace->setTextFormat(Qt::PlainText);
    trace->setAlignment(Qt::AlignCenter);
    trace->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    trace->setMinimumSize(2, 2);
    trace->setMouseTracking(true);
    trace->setStyleSheet(
        QString("QLabel { background-color: %1; color: %2; }").arg(qstr(G_UI_BG_CHART), qstr(G_UI_FG_PRIMARY)));
    box_layout->addWidget(trace);
    top_layout->addWidget(box, 1);
    chart_box_ = box;
    trace_label_ = trace;
    seconds_label_ = overlay_label(box, "chromat_pointer_seconds", "Pointer seconds", false);
    hint_label_ = overlay_label(box, "chromat_hint", "Chromatograph hint", true);

    auto* slider_column = new QWidget(top_row);
    auto* slider_layout = new QVBoxLayout(slider_column);
    slider_layout->setContentsMargins(0, 2, 0, 2);
    slider_layout->setSpacing(2);
    auto* slider_value = plain_label(slider_column, "0");
    slider_value->setObjectName("chromat_record_slider_value");
    slider_value->setAccessibleName("Chromatograph record shown");
    slider_value->setAlignment(Qt::AlignCenter);
    auto* slider = new QSlider(Qt::Vertical, slider_column);
    slider->setObjectName("chromat_record_slider");
    slider->setAccessibleName("Chromatograph record");
    // Record 1 at the top, as the wheel turned away from the operator goes to older records.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setRange(1, 1);
    slider->setValue(1);
    slider->setMinimumHeight(80);
    slider->setStyleSheet(
        "QSlider::groove:vertical { background: whitesmoke; width: 8px; border-radius: 3px; }"
        "QSlider::handle:vertical { background: #87CEEB; height: 18px; margin: 0 -5px; "
        "border-radius: 3px; }");
    slider_layout->addWidget(slider_value);
    slider_layout->addWidget(slider, 1);
    top_layout->addWidget(slider_column);
    slider_ = slider;
    slider_value_ = slider_value;
    left_layout->addWidget(top_row, 1);

    // Peak buttons: two rows sharing the strip's width.
    auto* strip = new QWidget(left);
    strip->setObjectName("chromat_peak_strip");
    auto* strip_layout = new QVBoxLayout(strip);
    strip_layout->setContentsMargins(0, 0, 0, 0);
    strip_layout->setSpacing(2);
    std::array<QHBoxLayout*, 2> rows{};
    for (auto& row : rows) {
        row = new QHBoxLayout();
        row->setSpacing(1);
        strip_layout->addLayout(row);
    }
    for (std::size_t i = 0; i < CG_PEAK_BUTTON_LABELS.size(); ++i) {
        const std::string label(CG_PEAK_BUTTON_LABELS[i]);
        const std::string token = peak_token_from_button_label(label);
        auto* button = new QPushButton(qstr(label), strip);
        button->setObjectName(QString("chromat_peak_%1").arg(qstr(token).toLower()));
        button->setAccessibleName(qstr(label));
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        set_named_style(button, PEAK_STYLE);
        QObject::connect(button, &QPushButton::clicked, button, [this, label] {
            logged("Chromatograph peak button failed", [&] { press_peak_button(label); });
        });
        rows[i < 3 ? 0 : 1]->addWidget(button, 1);
        peak_buttons_[i] = button;
        if (i == 2) {
            auto* read_cf = new QPushButton("READ CF", strip);
            read_cf->setObjectName("chromat_read_cf");
            read_cf->setAccessibleName("READ CF");
            read_cf->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            set_named_style(read_cf, PEAK_STYLE);
            QObject::connect(read_cf, &QPushButton::clicked, read_cf,
                             [] { logged("Chromatograph READ CF failed", [] { send_readcf(); }); });
            rows[0]->addWidget(read_cf, 1);
        }
    }
    left_layout->addWidget(strip);

    auto* nav = new QWidget(left);
    auto* nav_layout = new QHBoxLayout(nav);
    nav_layout->setContentsMargins(0, 0, 0, 0);
    nav_layout->setSpacing(2);
    nav_layout->addWidget(action_button(nav, "BACK", "chromat_back",
                                        [this] { logged("Chromatograph BACK failed", [this] { back(); }); }));
    nav_layout->addWidget(action_button(nav, "FORWARD", "chromat_forward",
                                        [this] { logged("Chromatograph FORWARD failed", [this] { forward(); }); }));
    nav_layout->addWidget(action_button(nav, "CURRENT", "chromat_current",
                                        [this] { logged("Chromatograph CURRENT failed", [this] { current(); }); }));
    QPushButton* print = action_button(nav, "PRINT PDF", "chromat_print_pdf", [] {
        if (g_tab_hooks.print_chromatograph_report && !g_tab_hooks.print_chromatograph_report()) {
            show_error("Print Report",
                       "Could not create the Chromatograph report PDF.\nSee vesperline.log for details.", main_root());
        }
    });
    print->setEnabled(static_cast<bool>(g_tab_hooks.print_chromatograph_report));
    nav_layout->addWidget(print);
    for (int i = 0; i < nav_layout->count(); ++i) {
        nav_layout->setStretch(i, 1);
    }
    left_layout->addWidget(nav);

    // Data side.
    auto* right = new QWidget(paned);
    right->setObjectName("chromat_data_side");
    right->setMinimumWidth(160);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(4, 4, 4, 4);
    QGroupBox* panel = labelled_panel(right, "Cycle data");
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(6, 6, 6, 6);
    auto* container = new QWidget(panel);
    container->setObjectName("chromat_cycle_data");
    container->setAttribute(Qt::WA_StyledBackground, true);
    container->setStyleSheet("QWidget#chromat_cycle_data { background-color: #000000; }");
    auto* columns = new QHBoxLayout(container);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(8);
    const auto make_column = [&](const char* name, const QString& accessible) {
        auto* holder = new QWidget(container);
        QPlainTextEdit* view = build_light_blue_scrolled_text(holder, {}, cycle_data_text_options());
        view->setObjectName(name);
        view->setAccessibleName(accessible);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        view->setFont(mono_font(10));
        const QFontMetrics metrics(view->font());
        view->setMinimumHeight(metrics.lineSpacing() * 12 + 8);
        columns->addWidget(holder, 1);
        return view;
    };
    summary_view_ = make_column("chromat_cycle_summary", "Cycle data summary");
    analysis_view_ = make_column("chromat_cycle_analysis", "Cycle data analysis");
    panel_layout->addWidget(container);
    right_layout->addWidget(panel, 1);

    paned->addWidget(left);
    paned->addWidget(right);
    paned->setStretchFactor(0, 3);
    paned->setStretchFactor(1, 7);

    // Timers, each held so that it can be stopped.
    settle_timer_ = single_shot_timer(frame, CG_SLIDER_SETTLE_MS);
    QObject::connect(settle_timer_, &QTimer::timeout, frame,
                     [this] { logged("Chromatograph slider apply failed", [this] { apply_slider(); }); });
    blink_timer_ = new QTimer(frame);
    blink_timer_->setInterval(CG_PEAK_BLINK_MS);
    QObject::connect(blink_timer_, &QTimer::timeout, frame,
                     [this] { logged("Chromatograph peak blink failed", [this] { blink_tick(); }); });
    arm_timer_ = single_shot_timer(frame, CG_PEAK_ARM_TIMEOUT_MS);
    QObject::connect(arm_timer_, &QTimer::timeout, frame,
                     [this] { logged("Chromatograph WRITEETIME time-out failed", [this] { arming_timed_out(); }); });
    notice_timer_ = single_shot_timer(frame, CG_TIMING_NOTICE_MS);
    QObject::connect(notice_timer_, &QTimer::timeout, frame, [this] {
        hint_label_->clear();
        set_label_colour(hint_label_, HINT_BLACK);
        hint_label_->hide();
    });
    refresh_timer_ = single_shot_timer(frame, G_CHART_REFRESH_INTERVAL_MS);
    QObject::connect(refresh_timer_, &QTimer::timeout, frame, [this] {
        if (shutdown_requested()) {
            return;
        }
        logged("Chromatograph periodic refresh failed", [this] { periodic_refresh(); });
        schedule_periodic();
    });

    QObject::connect(slider, &QSlider::valueChanged, frame, [this](int value) {
        slider_value_->setText(QString::number(value));
        if (!syncing_slider_) {
            logged("Chromatograph slider command failed", [this] { slider_moved(); });
        }
    });

    auto* events = new TraceEvents(frame, *this, trace, box);
    events->on_box_resized = [this] {
        if (has_image_) {
            show_image();
        }
        if (!armed_label_.empty() && hint_label_->isVisible()) {
            place_hint();
        }
    };
    events->on_paned_resized = [this] { place_sash(); };
    paned->installEventFilter(events);
    trace->installEventFilter(events);
    box->installEventFilter(events);
    slider->installEventFilter(events);

    // After the first layout: the sash, the newest trace and the re-count.
    QTimer::singleShot(0, frame, [this] {
        logged("Chromatograph paned sash init failed", [this] { place_sash(); });
        logged("Chromatograph boot load failed", [this] { boot_load(); });
        schedule_periodic();
    });
}

void ChromatographTab::place_sash() {
    if (sash_placed_ || paned_ == nullptr) {
        return;
    }
    const int width = paned_->width();
    if (width <= 1 || !paned_->isVisible()) {
        return;  // not laid out or not shown yet: its first showing or real size places it
    }
    const int left = std::clamp(static_cast<int>(std::lround(width * 0.30)), 1, width - 1);
    paned_->setSizes({left, width - left});
    sash_placed_ = true;
}

void ChromatographTab::schedule_periodic() {
    if (!shutdown_requested()) {
        refresh_timer_->start();
    }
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
        if (colour.empty()) {
            colour = console_style_colour("rx").colour;
        }
        QTextCharFormat format;
        format.setForeground(ui_colour(colour));
        format.setFont(font);
        if (!first) {
            cursor.insertBlock();
        }
        cursor.insertText(qstr(line.text), format);
        first = false;
    }
    view->setReadOnly(true);
    view->moveCursor(QTextCursor::Start);
    view->ensureCursorVisible();
}

void ChromatographTab::refresh_cycle_data() {
    fill_column(summary_view_, cycle_data_summary_lines());
    fill_column(analysis_view_, cycle_data_analysis_lines());
}

void ChromatographTab::refresh_trace_display() {
    disarm_peak_mode();
    seconds_label_->clear();
    seconds_label_->hide();
    refresh_cycle_data();
    trace_image_ = render_trace_image();
    has_image_ = true;
    show_image();
}

void ChromatographTab::show_image() {
    if (!has_image_) {
        return;
    }
    const QSize size = trace_label_->size();
    if (size.width() <= 1 || size.height() <= 1) {
        return;
    }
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
    has_image_ = false;
    trace_label_->clear();
    trace_label_->setText(qstr(CG_NO_RECORDS_TEXT));
}

void ChromatographTab::clear_display() {
    show_no_records();
    sync_slider_display();
    refresh_cycle_data();
}

void ChromatographTab::sync_slider_display() {
    syncing_slider_ = true;
    const std::int64_t count = G_CGRecordCount.get();
    if (count < 1) {
        slider_->setRange(0, 0);
        slider_->setValue(0);
    } else {
        const int top = static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
        std::int64_t position = G_CurrentCGRecordIndex.get();
        if (position < 1) {
            position = count;
        }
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
    if (position <= 1) {
        return;
    }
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
    const int steps = wheel_remainder_ / CG_WHEEL_NOTCH;
    if (steps == 0) {
        return;
    }
    wheel_remainder_ -= steps * CG_WHEEL_NOTCH;
    const int target = std::clamp(slider_->value() - steps, slider_->minimum(), slider_->maximum());
    if (target != slider_->value()) {
        slider_->setValue(target);  // an operator move: it settles and loads
    }
}

// --- Pointer seconds -----------------------------------------------------------------------------

int ChromatographTab::image_x(int label_x) const {
    return static_cast<int>(static_cast<double>(label_x) * TRACE_WIDTH / trace_label_->width());
}

void ChromatographTab::place_label(QLabel* label, int image_y) {
    const double w = trace_label_->width();
    const double h = trace_label_->height();
    label->adjustSize();
    label->move(trace_label_->x() + static_cast<int>(10.0 * w / TRACE_WIDTH),
                trace_label_->y() + static_cast<int>(image_y * h / TRACE_HEIGHT));
    label->show();
    label->raise();
}

void ChromatographTab::trace_pointer_moved(int x) {
    if (!has_image_ || trace_label_->width() <= 1 || trace_label_->height() <= 1) {
        return;
    }
    if (cycle_duration_seconds() <= 0) {
        seconds_label_->clear();
        seconds_label_->hide();
        return;
    }
    const double seconds = seconds_at_trace_x(image_x(x));
    seconds_label_->setText(qstr(fmt::format("{:.1f} seconds", seconds)));
    place_label(seconds_label_, 28);
}

void ChromatographTab::trace_pointer_left() {
    seconds_label_->clear();
    seconds_label_->hide();
}

// --- Peak times ----------------------------------------------------------------------------------

void ChromatographTab::press_peak_button(std::string_view label) {
    if (!armed_label_.empty() && armed_label_ == label) {
        disarm_peak_mode();
        return;
    }
    if (const std::string reason = writeetime_block_reason(); !reason.empty()) {
        write("warning", reason);
        return;
    }
    arm(std::string(label));
}

void ChromatographTab::arm(const std::string& label) {
    disarm_peak_mode();
    armed_label_ = label;
    blink_on_ = true;
    update_peak_styles();
    notice_timer_->stop();
    hint_label_->setText(
        qstr(fmt::format("Double-click trace to set {} peak time", peak_token_from_button_label(label))));
    set_label_colour(hint_label_, HINT_BLACK);
    place_hint();
    blink_timer_->start();
    arm_timer_->start();
}

void ChromatographTab::place_hint() {
    place_label(hint_label_, 44);
}

void ChromatographTab::blink_tick() {
    if (armed_label_.empty()) {
        return;
    }
    blink_on_ = !blink_on_;
    update_peak_styles();
    if (hint_label_->isVisible()) {
        hint_label_->hide();
    } else {
        place_hint();
    }
}

void ChromatographTab::update_peak_styles() {
    for (std::size_t i = 0; i < peak_buttons_.size(); ++i) {
        const bool active = blink_on_ && armed_label_ == CG_PEAK_BUTTON_LABELS[i];
        const std::string_view style = active ? PEAK_ACTIVE_STYLE : PEAK_STYLE;
        if (named_style(peak_buttons_[i]) != style) {
            set_named_style(peak_buttons_[i], style);
        }
    }
}

void ChromatographTab::disarm_peak_mode() {
    blink_timer_->stop();
    arm_timer_->stop();
    const bool was_armed = !armed_label_.empty();
    armed_label_.clear();
    blink_on_ = false;
    update_peak_styles();
    // A timing-set notice that is showing keeps the hint label until its own four seconds end.
    if (was_armed || !notice_timer_->isActive()) {
        hint_label_->clear();
        hint_label_->hide();
    }
}

void ChromatographTab::trace_double_click(int x) {
    if (armed_label_.empty()) {
        return;
    }
    const std::string token = peak_token_from_button_label(armed_label_);
    if (trace_label_->width() > 1) {
        const double seconds = seconds_at_trace_x(image_x(x));
        send_writeetime(token, static_cast<double>(round_half_even_int(seconds).value_or(0)));
    }
    disarm_peak_mode();
}

void ChromatographTab::arming_timed_out() {
    if (armed_label_.empty()) {
        return;
    }
    write("warning", "WRITEETIME timed out — select a peak button again to set timing.");
    disarm_peak_mode();
}

void ChromatographTab::show_timing_set_confirmation() {
    notice_timer_->stop();
    hint_label_->setText("TIMING HAS BEEN SET");
    set_label_colour(hint_label_, HINT_BLUE);
    place_hint();
    notice_timer_->start();
}

// --- Periodic re-count ---------------------------------------------------------------------------

void ChromatographTab::periodic_refresh() {
    const std::int64_t old_count = G_CGRecordCount.get();
    const std::int64_t viewed = G_CurrentCGRecordIndex.get();
    const std::int64_t new_count = fetch_cg_record_count();
    if (new_count != old_count) {
        if (new_count < 1) {
            load_cg_record("last");  // empties the view state and the position
            clear_display();
        } else if (new_count < old_count || old_count < 1 || viewed >= old_count) {
            show_latest_record();
        } else {
            sync_slider_display();
            refresh_cycle_data();
        }
    } else if (new_count > 0) {
        refresh_cycle_data();
    }
}

// --- Registration and posting --------------------------------------------------------------------

void set_chromatograph_tab_hooks(ChromatographTabHooks hooks) {
    g_tab_hooks = std::move(hooks);
}

void build_chromatograph_tab(QWidget* frame, QTabWidget* notebook) {
    auto* tab = new ChromatographTab(frame, notebook);
    G_ChromatographTab.store(tab);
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
