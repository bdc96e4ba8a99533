/*
 * Lays out the lag page as a splitter: a scrolling form of three framed sections on the left, the
 * chart host on the right. Small helpers place widgets in a section's grid and share its row
 * counter, so the order of calls in build_form is the order on screen. Widgets needed after
 * building are kept in the object returned by lag_form_widgets(). The form is filled first, then
 * the chart host is created, and the controls are attached last, when both exist.
 */
#include "lag/gui/VL_GuiLag.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"
#include "lag/VL_Lag.h"
#include "lag/gui/VL_GuiLagChart.h"
#include "lag/gui/VL_GuiLagControls.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

namespace vl {

namespace {

/// A section: a labelled frame holding a grid of two equally weighted columns.
struct Section {
    // The pointers are borrowed: panel and grid belong to Qt's parent tree, so a Section can be
    // dropped once its rows are built.
    QGroupBox* panel = nullptr;
    QGridLayout* grid = nullptr;
    // Next free grid row. row_label leaves it alone; the helper that completes the row advances
    // it.
    int row = 0;
};

Section section(QWidget* parent, QVBoxLayout* stack, const QString& title, const char* name) {
    Section s;
    s.panel = labelled_panel(parent, title);
    s.panel->setObjectName(name);
    s.grid = new QGridLayout(s.panel);
    s.grid->setContentsMargins(6, 6, 6, 6);
    s.grid->setHorizontalSpacing(8);
    s.grid->setVerticalSpacing(4);
    s.grid->setColumnStretch(0, 1);
    s.grid->setColumnStretch(1, 1);
    stack->addSpacing(4);
    stack->addWidget(s.panel);
    return s;
}

// Fills column 0 only and does not advance the row: the caller must still put its widget in column
// 1 and step on, or the next label lands in the same cell.
QLabel* row_label(Section& s, const QString& text) {
    QLabel* label = plain_label(s.panel, text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setContentsMargins(0, 2, 0, 2);
    s.grid->addWidget(label, s.row, 0);
    return label;
}

/// A read-only value on the entry colour, right-aligned.
QLabel* readonly_row(Section& s, const QString& text, const char* name) {
    row_label(s, text);
    QLabel* value = plain_label(s.panel, QStringLiteral("0.0"));
    value->setObjectName(name);
    value->setAccessibleName(text);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFont(ui_font(10));
    value->setStyleSheet(QString("QLabel { background-color: %1; color: %2; padding: 2px 6px; }")
                             .arg(to_qstring(G_UI_BG_ENTRY), to_qstring(G_UI_FG_PRIMARY)));
    // The value joins its label in the current row, and only then does the counter move: in a new
    // section the first pair takes row 0, the second row 1.
    s.grid->addWidget(value, s.row++, 1);
    return value;
}

// `label_out` hands back the caption for a caller that keeps it; the others leave it null.
QLineEdit* entry_row(Section& s, const QString& text, std::string_view key, double value,
                     QLabel** label_out = nullptr) {
    QLabel* label = row_label(s, text);
    if (label_out != nullptr) {
        *label_out = label;
    }
    QLineEdit* entry = registered_entry(s.panel, key, to_qstring(format_number(value)), text);
    entry->setAlignment(Qt::AlignRight);
    s.grid->addWidget(entry, s.row++, 1);
    return entry;
}

/// A widget across both columns; a wrapped text takes the whole width, so that its height follows it.
template <class W>
W* spanning(Section& s, W* widget, int top, Qt::Alignment align = Qt::AlignLeft) {
    widget->setContentsMargins(0, top, 0, 2);
    // One row, two columns. With the default left alignment the widget keeps its preferred width;
    // an empty alignment lets it fill the cell.
    s.grid->addWidget(widget, s.row++, 0, 1, 2, align);
    return widget;
}

// The entries take the current values of their variables once, here, as text.
QWidget* build_form(QWidget* parent) {
    LagFormWidgets& w = lag_form_widgets();
    auto* stack = new QVBoxLayout(parent);
    stack->setContentsMargins(4, 0, 4, 4);
    stack->setSpacing(0);

    Section tbl = section(parent, stack, QStringLiteral("TIME BASED LAG"), "lag_tbl_section");
    w.tbl_depth = readonly_row(tbl, QStringLiteral("Minutes / ft lag depth"), "G_LagTblDepthLbl");
    // The slot is chosen by the LagEntry value, not by the order of these statements, so rows can
    // be moved without mixing up the entries.
    w.entries[static_cast<std::size_t>(LagEntry::BottomsUpMin)] =
        entry_row(tbl, QStringLiteral("Bottoms up minutes"), ENTRY_LAG_BOTTOMS_UP_MIN, G_BottomsUpMinutes.get());
    w.entries[static_cast<std::size_t>(LagEntry::FtPerMin)] =
        entry_row(tbl, QStringLiteral("Lag - ft / minute"), ENTRY_LAG_FT_PER_MIN, G_Supplied_LagFtPerMin.get());
    // Both WITS radios are bound to the one slot GC_LAG_WITS_DEPTH, this one with value 1 and the
    // SBL one with 2, so the slot holds a single choice between them.
    w.tbl_radio = spanning(tbl, bound_radio(tbl.panel, G_GCkBx, GC_LAG_WITS_DEPTH, 1, "Use TBL on WITS output 139"), 6);

    Section sbl = section(parent, stack, QStringLiteral("STROKES BASED LAG"), "G_LagSblSectionFrame");
    w.sbl_depth = readonly_row(sbl, QStringLiteral("Strokes / ft lag depth"), "G_LagSblDepthLbl");
    w.sbl_spm = readonly_row(sbl, QStringLiteral("Strokes per minute tot"), "G_LagSblSpmLbl");
    QLabel* sbl_minutes_label = nullptr;
    w.entries[static_cast<std::size_t>(LagEntry::SblBottomsUpMin)] =
        entry_row(sbl, QStringLiteral("Bottoms up minutes"), ENTRY_LAG_SBL_BOTTOMS_UP_MIN, G_BotUpMinUsingStrokes.get(),
                  &sbl_minutes_label);
    w.sbl_minutes_label = sbl_minutes_label;
    w.sbl_minutes_label->setObjectName("G_LagSblBuMinLabel");
    w.entries[static_cast<std::size_t>(LagEntry::BottomsUpStrokes)] =
        entry_row(sbl, QStringLiteral("Bottoms up strokes"), ENTRY_LAG_BOTTOMS_UP_STROKES, G_BottomsUpStrokes.get());
    w.entries[static_cast<std::size_t>(LagEntry::FtPerStroke)] =
        entry_row(sbl, QStringLiteral("Lag - ft / stroke"), ENTRY_LAG_FT_PER_STROKE, G_Supplied_LagFtPerStrokes.get());
    w.sbl_radio = spanning(sbl, bound_radio(sbl.panel, G_GCkBx, GC_LAG_WITS_DEPTH, 2, "Use SBL on WITS output 139"), 6);

    Section extras = section(parent, stack, QStringLiteral("EXTRAS"), "lag_extras_section");
    w.total_spm = readonly_row(extras, QStringLiteral("Total Strokes Per Min:"), "G_LagTotalSpmLbl");
    w.total_strokes = readonly_row(extras, QStringLiteral("Total Strokes:"), "G_LagTotalStrokesLbl");
    spanning(extras, bound_checkbox(extras.panel, G_GCkBx, GC_LAG_GAMMA_OVERRIDE, "Override wits gamma lag"), 2);
    // An unset gamma lag shows 32 ft, which the next save then keeps.
    const double gamma = G_LasGammaLagFt.get();
    // Zero, a negative number and NaN all fail `gamma > 0` and give 32; a stored 18.5 is passed on
    // as it is.
    w.gamma_entry = entry_row(extras, QStringLiteral("Use:"), ENTRY_LAG_GAMMA_LAG_FT, gamma > 0 ? gamma : 32.0);
    w.sync_mirror =
        spanning(extras, bound_checkbox(extras.panel, G_GCkBx, GC_LAG_MIRROR, "Sync Strokes lag to Time lag"), 2);
    w.sync_mirror->setObjectName("G_LagSyncMirrorCbx");

    w.wits_feed_note = plain_label(extras.panel, {}, "Vesperline.Placeholder.TLabel");
    w.wits_feed_note->setObjectName("G_LagWitsFeedNoteLbl");
    w.wits_feed_note->setWordWrap(true);
    w.wits_feed_note->setMaximumWidth(280);
    spanning(extras, w.wits_feed_note.data(), 4, {});
    w.unavailable_reason = plain_label(extras.panel, {}, "Vesperline.Warn.TLabel");
    w.unavailable_reason->setObjectName("G_LagUnavailableReasonLbl");
    w.unavailable_reason->setAccessibleName(QStringLiteral("Lag status"));
    w.unavailable_reason->setWordWrap(true);
    w.unavailable_reason->setMaximumWidth(280);
    spanning(extras, w.unavailable_reason.data(), 8, {});

    // Takes up the spare height, so the sections stay together at the top when the pane is taller
    // than the form.
    stack->addStretch(1);
    return parent;
}

}  // namespace

// `frame` must already sit in its window, because frame->window() is passed to both the chart host
// and the controls.
void build_lag_chart_tab(QWidget* frame, QTabWidget* notebook) {
    ensure_las_variables();
    auto* page = new QHBoxLayout(frame);
    page->setContentsMargins(0, 0, 0, 0);
    auto* paned = new QSplitter(Qt::Horizontal, frame);
    paned->setObjectName("lag_paned");
    // A pane dragged to its limit stops at its minimum width, 300 px for the form, instead of
    // snapping shut.
    paned->setChildrenCollapsible(false);
    page->addWidget(paned);

    auto* left = new QWidget(paned);
    left->setObjectName("lag_form_side");
    left->setMinimumWidth(LAG_FORM_MIN_WIDTH);
    auto* left_box = new QVBoxLayout(left);
    left_box->setContentsMargins(4, 4, 4, 4);
    auto* scroll_host = new QWidget(left);
    left_box->addWidget(scroll_host);
    build_form(vertical_scroll_area(scroll_host));

    auto* right = new QWidget(paned);
    right->setObjectName("lag_chart_side");
    auto* right_box = new QVBoxLayout(right);
    right_box->setContentsMargins(4, 4, 4, 4);
    auto* chart_area = new QWidget(right);
    chart_area->setObjectName("lag_chart_area");
    right_box->addWidget(chart_area, 1);

    paned->addWidget(left);
    paned->addWidget(right);
    // When the window is widened the chart pane takes the extra width and the form keeps its own.
    paned->setStretchFactor(0, 0);
    paned->setStretchFactor(1, 1);
    // Put off to the event loop because the splitter has no settled width while the tab is being
    // built. A width of 1400 gives 320 and 1080; a width of 200 would leave -120 for the chart,
    // which max raises to 1. With `paned` as context the call is dropped if the splitter is
    // destroyed first.
    QTimer::singleShot(0, paned, [paned] {
        const int total = paned->width();
        paned->setSizes({LAG_FORM_SASH_X, std::max(1, total - LAG_FORM_SASH_X)});
    });

    QWidget* root = frame->window();
    build_lag_chart_embed(chart_area, root, notebook);
    attach_lag_chart_controls(root);
}

}  // namespace vl
