// The Chromatograph tab's page: the trace with its record slider, the peak buttons with READ CF, the
// BACK, FORWARD, CURRENT and PRINT PDF row, the two "Cycle data" columns, the tab's timers, and the
// filter that hands the trace's pointer, wheel and size events to the tab. UI thread.

#include "charts/gui/VL_GuiChromat.h"

#include "charts/VL_ReadCF.h"
#include "charts/VL_WriteETime.h"
#include "charts/gui/VL_GuiChromatPeaks.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Replaced whole by set_chromatograph_tab_hooks(). The print hook has to be in place before
// build() runs, because build() enables PRINT PDF by whether the hook is filled at that moment.
ChromatographTabHooks g_tab_hooks;

// The timer comes back stopped and owned by `parent`. Calling start() on it while it runs begins
// the full interval again, so a repeated start postpones the time-out instead of adding a second
// one.
QTimer* single_shot_timer(QObject* parent, int ms) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

// Makes a hidden label that floats over the trace. It belongs to no layout, so its place comes
// from place_label(), which also shows it.
QLabel* overlay_label(QWidget* parent, const char* object_name, const QString& accessible, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setAccessibleName(accessible);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui_font(9, bold));
    set_label_colour(label, HINT_BLACK);
    // Pointer events pass through to the trace below. Otherwise a label under the pointer would
    // take the moves and the double-click meant for the trace, and the trace would see the pointer
    // leave.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

/// Pointer, wheel and size events of the trace, the chart box and the slider, handed to the tab.
class TraceEvents final : public QObject {
public:
    // Qt parentage ties the filter to `parent`, while the tab, trace and box are borrowed and must
    // live as long as events can arrive.
    TraceEvents(QObject* parent, ChromatographTab& tab, QWidget* trace, QWidget* box)
        : QObject(parent), tab_(tab), trace_(trace), box_(box) {}

    // Both callbacks may be left empty; the filter checks them before use. They run on Show as
    // well as on Resize.
    std::function<void()> on_box_resized;
    std::function<void()> on_paned_resized;

protected:
    // Hands events to the tab before the watched widget sees them. Wheel turns and left
    // double-clicks on the trace or its box end here with true; the other events go on to the
    // widget after the tab has had its look.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Wheel: {
                auto* wheel = static_cast<QWheelEvent*>(event);
                // The wheel case does not ask which widget was turned, so a turn over the slider
                // goes to the tab's own stepping and the slider's built-in wheel handling is
                // bypassed. The sign of the delta gives the direction.
                const int delta = wheel->angleDelta().y();
                logged("Chromatograph wheel failed", [&] { tab_.wheel(delta); });
                event->accept();
                return true;  // the turn goes no further
            }
            case QEvent::MouseMove:
                if (watched == trace_ || watched == box_) {
                    // Positions arrive relative to the watched widget. With the trace at x = 2
                    // inside the box, 12 over the box becomes 10, while 12 over the trace stays
                    // 12. Over the box's left border the result is negative.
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
                    // The same conversion as for pointer moves, so the time sent matches the
                    // seconds shown under the pointer. Other buttons fall through to normal
                    // handling.
                    const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x() - offset_x(watched);
                    logged("Chromatograph WRITEETIME double-click failed", [&] { tab_.trace_double_click(x); });
                    return true;
                }
                break;
            case QEvent::Show:
            case QEvent::Resize:
                // The box is known by its pointer and the splitter by its type. Show counts too,
                // since a widget can get its final size while hidden and then be shown without a
                // further resize.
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

    // Held by reference, not owned: the tab has to outlive the filter.
    ChromatographTab& tab_;
    QWidget* trace_;
    QWidget* box_;
};

}  // namespace

// --- Hooks ----------------------------------------------------------------------------------------

void set_chromatograph_tab_hooks(ChromatographTabHooks hooks) {
    g_tab_hooks = std::move(hooks);
}

// --- Building ------------------------------------------------------------------------------------

void ChromatographTab::build(QWidget* frame) {
    // Builds the page in one pass: trace side, data side, timers, slider connection, event filter,
    // and last a deferred start. The order matters, because the later lambdas use the member
    // pointers that the earlier steps fill.
    auto* outer = new QHBoxLayout(frame);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* paned = new QSplitter(Qt::Horizontal, frame);
    paned->setObjectName("chromat_paned");
    // Keeps a drag of the sash from shrinking either side to nothing.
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
    // The layout margin equals the border's thickness, so the trace label does not cover the
    // border. This margin is also why the trace's x within the box differs from 0 and pointer
    // positions need offset_x().
    const int border = chart_surface_options().highlight_thickness;
    box_layout->setContentsMargins(border, border, border, border);
    auto* trace = new QLabel(box);
    trace->setObjectName("chromat_trace");
    trace->setAccessibleName("Chromatograph trace");
    trace->setTextFormat(Qt::PlainText);
    trace->setAlignment(Qt::AlignCenter);
    // With the size policy ignored and a tiny minimum, the picture's own size has no say in the
    // layout. A label that followed its picture could not shrink again, and each redraw at a new
    // size could push the box further.
    trace->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    trace->setMinimumSize(2, 2);
    // Without tracking, Qt reports moves just while a button is held down, and the pointer seconds
    // would not follow a free pointer.
    trace->setMouseTracking(true);
    trace->setStyleSheet(QString("QLabel { background-color: %1; color: %2; }")
                             .arg(to_qstring(G_UI_BG_CHART), to_qstring(G_UI_FG_PRIMARY)));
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
    // A single record stands in until the records are counted. The valueChanged connection is made
    // further down, so setting this range and value does not set off slider_moved().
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
    // The first three labels go to the top row and the rest to the bottom one. READ CF joins the
    // top row after the third, at i = 2, making four buttons there. It is not stored in
    // peak_buttons_, so the blink does not touch it.
    for (std::size_t i = 0; i < CG_PEAK_BUTTON_LABELS.size(); ++i) {
        const std::string label(CG_PEAK_BUTTON_LABELS[i]);
        const std::string token = peak_token_from_button_label(label);
        auto* button = new QPushButton(to_qstring(label), strip);
        button->setObjectName(QString("chromat_peak_%1").arg(to_qstring(token).toLower()));
        button->setAccessibleName(to_qstring(label));
        // Ignored width together with equal stretch gives the buttons of a row the same width
        // whatever their text.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        set_named_style(button, PEAK_STYLE);
        // The label is captured by value because the loop's string is gone by the time of a click.
        // The button is the connection's context, so the connection ends with it.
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
    // The hook is looked up at click time. An empty hook does nothing, and one that returns false
    // brings up the error box.
    QPushButton* print = action_button(nav, "PRINT PDF", "chromat_print_pdf", [] {
        if (g_tab_hooks.print_chromatograph_report && !g_tab_hooks.print_chromatograph_report()) {
            show_error("Print Report",
                       "Could not create the Chromatograph report PDF.\nSee vesperline.log for details.", main_root());
        }
    });
    print->setEnabled(static_cast<bool>(g_tab_hooks.print_chromatograph_report));
    nav_layout->addWidget(print);
    // Equal stretch for the row's buttons, set by index so that a button added above is included
    // without further change.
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
    // Selected by object name, so the black ground applies to the container and not to the text
    // views inside. It shows in the gap between the two columns.
    container->setStyleSheet("QWidget#chromat_cycle_data { background-color: #000000; }");
    auto* columns = new QHBoxLayout(container);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(8);
    // Each column is a text view in a holder of its own, and the holders share the width equally.
    // The function returns the view, since that is what later gets the text.
    const auto make_column = [&](const char* name, const QString& accessible) {
        auto* holder = new QWidget(container);
        QPlainTextEdit* view = build_light_blue_scrolled_text(holder, {}, cycle_data_text_options());
        view->setObjectName(name);
        view->setAccessibleName(accessible);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        view->setFont(mono_font(10));
        const QFontMetrics metrics(view->font());
        // Room for twelve lines plus 8 pixels: a line spacing of 16 gives 200.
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
    // These factors share out later changes of the page's width, 3 parts to 7. The opening split
    // is set by place_sash().
    paned->setStretchFactor(0, 3);
    paned->setStretchFactor(1, 7);

    // Timers, each held so that it can be stopped.
    settle_timer_ = single_shot_timer(frame, CG_SLIDER_SETTLE_MS);
    QObject::connect(settle_timer_, &QTimer::timeout, frame,
                     [this] { logged("Chromatograph slider apply failed", [this] { apply_slider(); }); });
    // Unlike the other timers here, this one repeats; it runs from arm() until disarm_peak_mode()
    // stops it.
    blink_timer_ = new QTimer(frame);
    blink_timer_->setInterval(CG_PEAK_BLINK_MS);
    QObject::connect(blink_timer_, &QTimer::timeout, frame,
                     [this] { logged("Chromatograph peak blink failed", [this] { blink_tick(); }); });
    arm_timer_ = single_shot_timer(frame, CG_PEAK_ARM_TIMEOUT_MS);
    QObject::connect(arm_timer_, &QTimer::timeout, frame,
                     [this] { logged("Chromatograph WRITEETIME time-out failed", [this] { arming_timed_out(); }); });
    notice_timer_ = single_shot_timer(frame, CG_TIMING_NOTICE_MS);
    // Ends the timing-set notice. The colour goes back to black because the arming hint uses the
    // same label. arm() stops this timer first, so that a late time-out cannot wipe a fresh hint.
    QObject::connect(notice_timer_, &QTimer::timeout, frame, [this] {
        hint_label_->clear();
        set_label_colour(hint_label_, HINT_BLACK);
        hint_label_->hide();
    });
    // A one-shot timer that is scheduled again after the refresh has returned, so a slow refresh
    // cannot pile up further ones. Returning early at shutdown breaks the chain for good.
    refresh_timer_ = single_shot_timer(frame, G_CHART_REFRESH_INTERVAL_MS);
    QObject::connect(refresh_timer_, &QTimer::timeout, frame, [this] {
        if (shutdown_requested()) {
            return;
        }
        logged("Chromatograph periodic refresh failed", [this] { periodic_refresh(); });
        schedule_periodic();
    });

    // The number follows each change of value, but the command runs just for changes from the
    // operator: code that moves the slider itself sets syncing_slider_ to keep slider_moved() from
    // answering.
    QObject::connect(slider, &QSlider::valueChanged, frame, [this](int value) {
        slider_value_->setText(QString::number(value));
        if (!syncing_slider_) {
            logged("Chromatograph slider command failed", [this] { slider_moved(); });
        }
    });

    auto* events = new TraceEvents(frame, *this, trace, box);
    // The picture is shown anew for the new size, and the hint moves because its place is scaled
    // from the trace's size. A hint in the dark half of its blink is left alone, since placing it
    // would also show it.
    events->on_box_resized = [this] {
        if (has_image_) {
            show_image();
        }
        if (!armed_label_.empty() && hint_label_->isVisible()) {
            place_hint();
        }
    };
    events->on_paned_resized = [this] { place_sash(); };
    // The splitter is watched for its first showing and size, the slider for the wheel. The
    // pointer cases check for the trace or the box themselves.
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

// Sets the opening split once. It is tried from the deferred start and again on the splitter's
// Show and Resize, until one attempt finds a usable width; after that the operator's own sash
// position stays.
void ChromatographTab::place_sash() {
    if (sash_placed_ || paned_ == nullptr) {
        return;
    }
    const int width = paned_->width();
    if (width <= 1 || !paned_->isVisible()) {
        return;  // not laid out or not shown yet: its first showing or real size places it
    }
    // A width of 1000 gives 300 and 700. The check above leaves at least 2 here, so the clamp's
    // upper bound is not below its lower one; a width of 2 gives 1 and 1.
    const int left = std::clamp(static_cast<int>(std::lround(width * 0.30)), 1, width - 1);
    paned_->setSizes({left, width - left});
    sash_placed_ = true;
}

}  // namespace vl
