/*
 * Shows the latest packet as a black panel of value cells beside a list of WITS channels, with a
 * read-only console below. Tables tie a cell key to a grid place, a colour and a reader function,
 * and a refresh pass runs those readers over one merged row and hands the results to the cells,
 * which repaint when something changed. Single-shot timers drive the refresh and the console poll,
 * and their handlers arm them again while the window is open and no shutdown is requested. Closing
 * hides the window, so the next opening finds the same widgets. The child widgets and timers must
 * exist before the first layout, and the window must be shown before the timers are armed.
 */
#include "ui/VL_GuiRealTime.h"

#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

namespace vl {

namespace {

// Takes "#rrggbb" as well as plain names such as "gray"; QColor understands both.
QColor colour_of(std::string_view name) {
    return QColor(to_qstring(name));
}

// The main window owns the window as its Qt parent. The QPointer turns null when the window is
// destroyed, so a later opening builds a new one instead of using a dangling pointer.
QPointer<RealTimeDataWindow> g_window;

/// What a redraw reads: the merged display row and the stored sensor row.
struct Sources {
    MergedDisplayRow row;
    std::optional<SensorPacketRow> sensor;
};
using Reader = DisplayValue (*)(const Sources&);

// The row member is a template argument, so each use in the tables is an ordinary function that
// fits `Reader` and needs no captured state.
template <auto Member>
DisplayValue star(const Sources& s) {
    return display_value(s.row.*Member);
}

// Reads the global when the cell is refreshed, not from the merged row, so `Sources` is ignored.
// The value is widened to double whatever number type the global holds.
template <auto G>
DisplayValue global_number(const Sources&) {
    return DisplayValue(static_cast<double>(G->get()));
}

// Gives the flag as 1 or 0, which `on_off` then turns into the word shown.
template <auto G>
DisplayValue global_flag(const Sources&) {
    return DisplayValue(std::int64_t{G->get() ? 1 : 0});
}

DisplayValue unit_serial(const Sources&) {
    return DisplayValue(G_UnitSerialNum.get());
}

/// The chromatograph set point: `CG_Temp` of the stored sensor row, else of the pipeline's copy.
DisplayValue set_point(const Sources& s) {
    // Both the row and its column may be absent; a stored row without this column also falls
    // through to the pipeline's copy.
    if (s.sensor && s.sensor->CG_Temp) {
        return DisplayValue(*s.sensor->CG_Temp);
    }
    return display_value(G_LatestSensorRow.get().CG_Temp);
}

/// How a medium or small cell shows its value.
enum class Show { Value, OnOff, Gas };

// `column` and `row` count grid places, not pixels; `build` turns them into design pixels. A
// medium cell at {2, 3} lands at x = 190 + 125 * 2 = 440, y = 5 + 40 * 3 = 125.
struct CellSpec {
    int column;
    int row;
    std::string_view key;
    std::string_view caption;
    Reader read;
    // Text colour of the value. A `Show::Gas` cell starts with it, but a refresh replaces it with
    // a colour worked out from the gas value.
    std::string_view colour;
    Show show = Show::Value;
    int value_points = 0;  // 0: the kind's size
};

using Row = StarPacketRow;

// Keys must differ across the medium, small and big tables, because all cells go into one map:
// `emplace` keeps the first cell under a key, and a second one would stay on the panel without
// ever being refreshed. That is why a quantity shown twice has two keys, such as "packet" and
// "pkt_num" for `PktKey`.
const std::vector<CellSpec> kMediumCells{
    {0, 0, "serial", "Serial Number", star<&Row::SerNumJobNum>, "#ffffff"},
    {1, 0, "date", "Date", star<&Row::PacketDate>, "#ffffff"},
    {2, 0, "time", "Time", star<&Row::PacketTime>, "#ffffff"},
    {0, 1, "h2s", "H2S ppm", star<&Row::H2Sppm>, "#ffff00"},
    {1, 1, "o2", "Oxygen", star<&Row::Oxygen>, "#008080"},
    {2, 1, "co2", "CO2", star<&Row::CO2>, "#ee82ee"},
    {0, 2, "lph", "Sample Flow LPH", star<&Row::Flow_lph>, "#4169e1"},
    {1, 2, "vac", "Sample Vac mmHg", star<&Row::SamVac_mmhg>, "#4169e1"},
    {2, 2, "dc", "Volts DC", star<&Row::DC_Volts>, "#ff6347"},
    {0, 3, "cg_v", "CG Volts", star<&Row::CG_Vout>, "#ff6347"},
    {1, 3, "cg_prs", "CG Press mmHg", star<&Row::CGPrs_mmhg>, "#006400"},
    {2, 3, "cg_temp", "CG Col Temp", star<&Row::CG_Prs_Temp>, "#ffff00"},
    {0, 4, "ac_v", "AC Volts", star<&Row::ACVolts>, "#ff6347"},
    {1, 4, "packet", "Packet Number", star<&Row::PktKey>, "#ffffff"},
    {2, 4, "rssi", "RSSI %", star<&Row::RSSI>, "#ffffff"},
    {0, 5, "bd_temp", "Board Temp", star<&Row::BdTemp>, "#32cd32"},
    {1, 5, "ktx_temp", "KTX Temp", star<&Row::KTXTemp>, "#32cd32"},
    {2, 5, "motor", "Motor %", star<&Row::SampPumpSpeed>, "#ffffff"},
    {0, 6, "atten", "Attenuation", star<&Row::attenuation>, "#00ffff"},
    {1, 6, "gu_low", "Pri Volts", star<&Row::GU_low_V>, "#ffff00"},
    {2, 6, "gu_high", "Sec Volts", star<&Row::GU_high_V>, "#ffff00"},
    {0, 7, "pumps", "Pumps On", star<&Row::PumpsOnFlag>, "#ffffff", Show::OnOff},
    {1, 7, "on_bot", "On Bottom", star<&Row::OnBottomFlag>, "#ffa500", Show::OnOff},
    {2, 7, "sam_mot", "Sam Mot %", star<&Row::SampPumpSpeed>, "#00bfff"},
};

// A trailing 9 sets a smaller font than the usual 12 points for small cells, for values such as
// dates and totals that need more room in 80 design pixels.
const std::vector<CellSpec> kSmallCells{
    {0, 0, "c1", "Methane", star<&Row::C1_GU>, "#daa520"},
    {1, 0, "c2", "Ethane", star<&Row::C2_GU>, "#ff00ff"},
    {2, 0, "c3", "Propane", star<&Row::C3_GU>, "#00ff00"},
    {3, 0, "ic4", "I Butane", star<&Row::IC4_GU>, "#800080"},
    {4, 0, "nc4", "N Butane", star<&Row::NC4_GU>, "#4682b4"},
    {5, 0, "ic5", "I Pentane", star<&Row::IC5_GU>, "#800080"},
    {6, 0, "nc5", "N Pentane", star<&Row::NC5_GU>, "#4682b4"},
    {0, 1, "spm", "Total SPM", global_number<&G_TotalSPM>, "#ffffff"},
    {1, 1, "strokes", "Total Strokes", global_number<&G_TotalStrokes>, "#ffffff", Show::Value, 9},
    {2, 1, "inc", "Inclination", star<&Row::Inclination>, "#ffffff"},
    {3, 1, "az", "Azimuth", star<&Row::Azimuth>, "#ffffff"},
    {4, 1, "exh", "Exhaust Prs", star<&Row::Exh_Prs_mmhg>, "#ffffff"},
    {5, 1, "hobbs", "HOBBS", star<&Row::HobbsUse>, "#ffffff"},
    {6, 1, "amps", "Amps", star<&Row::P12VAmps>, "#ffffff"},
    {0, 2, "acf", "AC Freq", star<&Row::ACFreq>, "#ffffff"},
    {1, 2, "err", "Error Number", star<&Row::ErrorStr>, "#ffffff"},
    {2, 2, "bu", "Bottoms Up", global_number<&G_BottomsUpMinutes>, "#ffffff"},
    {3, 2, "cg_id", "CG ID", star<&Row::CG_cycle_num>, "#ffffff"},
    {4, 2, "h2s_v", "H2S Volts", star<&Row::H2SVolts>, "#ffff00"},
    {5, 2, "col_temp", "Column Temp", star<&Row::CG_Prs_Temp>, "#ffffff"},
    {6, 2, "lag_d", "Time Lag Depth", star<&Row::TimeLagDepth>, "#00bfff"},
    {0, 3, "bit_d", "Bit Depth", star<&Row::BitDepth>, "#ffffff"},
    {1, 3, "rop_m", "ROP Min/Ft", star<&Row::ROP_Min_Ft>, "#ffffff"},
    {2, 3, "rop_h", "ROP Ft/Hr", star<&Row::ROP_Ft_Hr>, "#ffffff"},
    {3, 3, "gas_gu", "Gas Units", star<&Row::GasUnits>, "#00ff00", Show::Gas},
    {4, 3, "hole_d", "Hole Depth", star<&Row::DrillDepth>, "#ffffff"},
    {5, 3, "pump_f", "Pumps On", star<&Row::PumpsOnFlag>, "#ffffff", Show::OnOff},
    {6, 3, "bot_f", "On Bottom", star<&Row::OnBottomFlag>, "#ffa500", Show::OnOff},
    {0, 4, "st_lag", "Stroke Lag", star<&Row::StrokeLagDepth>, "#008080"},
    {1, 4, "cg_out", "CG Setpt", set_point, "#ffff00", Show::Value, 9},
    {2, 4, "pkt_dt", "Packet Date", star<&Row::PacketDate>, "#ffffff", Show::Value, 9},
    {3, 4, "pkt_tm", "Packet Time", star<&Row::PacketTime>, "#ffffff", Show::Value, 9},
    {4, 4, "bu_str", "BU Strokes", global_number<&G_BottomsUpStrokes>, "#ffffff"},
    {5, 4, "bu_min", "BU Min Str", global_number<&G_BotUpMinUsingStrokes>, "#ffffff"},
    {6, 4, "wits_on", "WITS Active", global_flag<&G_WitsFeedActive>, "#6699ff", Show::OnOff},
    {0, 5, "unit_sn", "Unit Serial", unit_serial, "#ffffff"},
    {1, 5, "lag_ftm", "Lag Ft/Min", global_number<&G_Supplied_LagFtPerMin>, "#ffffff"},
    {2, 5, "lag_fts", "Lag Ft/Str", global_number<&G_Supplied_LagFtPerStrokes>, "#ffffff"},
    {3, 5, "pkt_num", "Pkt Number", star<&Row::PktKey>, "#ffffff", Show::Value, 9},
    {4, 5, "bd_tmp", "Board Temp", star<&Row::BdTemp>, "#32cd32"},
    {5, 5, "ktx_tmp", "KTX Temp", star<&Row::KTXTemp>, "#32cd32"},
    {6, 5, "mirror", "Mirror Lag", global_flag<&G_LagMirrorStrokeToTime>, "#ffffff", Show::OnOff},
};

struct BigSpec {
    std::string_view key;
    std::string_view caption;
};
constexpr std::array<BigSpec, 6> kBigCells{{
    {"gas", "Gas Units"},
    {"drill", "Hole Depth"},
    {"bit", "Bit Depth"},
    {"rop", "ROP Min/Ft"},
    {"stroke_lag", "Lag Depth From Strokes"},
    {"time_lag", "Lag Depth From Time"},
}};

/// "ON" or "OFF" for a flag; a value that is no number is shown as it stands.
QString on_off(const DisplayValue& raw) {
    // The fraction is cut off before the test, so 0.4 reads as OFF, while 1 and -1 both read as
    // ON.
    const std::optional<double> number = read_display_number(raw);
    if (!number) {
        return to_qstring(format_field_value(raw));
    }
    return std::trunc(*number) != 0.0 ? QStringLiteral("ON") : QStringLiteral("OFF");
}

QString collapse_double_blanks(std::string_view text) {
    QString out = to_qstring(text);
    // One pass over the text: a pair of blanks becomes one blank, so a run of four becomes two.
    out.replace(QStringLiteral("  "), QStringLiteral(" "));
    return out;
}

}  // namespace

// --- Cell ------------------------------------------------------------------------------------

RtdvCell::RtdvCell(QWidget* panel, RtdvCellKind kind, std::string key, QString caption, QRect design, int value_points)
    : QWidget(panel), kind_(kind), key_(std::move(key)), caption_(std::move(caption)) {
    // The design rectangle is kept as fractions of the design panel, so `relayout` scales from the
    // original each time and rounding errors do not build up over many resizes. The casts to
    // double prevent a whole-number division, which would give 0 for a position inside the panel.
    fraction_ = QRectF(design.x() / double(RTDV_PANEL_W), design.y() / double(RTDV_PANEL_H),
                       design.width() / double(RTDV_PANEL_W), design.height() / double(RTDV_PANEL_H));
    default_outline_ = kind == RtdvCellKind::Big ? "white" : "gray";
    const int caption_points = kind == RtdvCellKind::Medium ? 8 : 7;
    // Zero or less asks for the size of the cell's kind: 30 points for big, 15 for medium, 12 for
    // small.
    if (value_points <= 0) {
        value_points = kind == RtdvCellKind::Big ? 30 : kind == RtdvCellKind::Medium ? 15 : 12;
    }
    value_font_ = QFont(QStringLiteral("Courier New"), value_points, QFont::Bold);
    value_font_.setStyleHint(QFont::Monospace);
    caption_font_ = QFont(QStringLiteral("Tahoma"), caption_points);
    setObjectName(QString("rtdv_%1").arg(to_qstring(key_)));
    setAccessibleName(caption_);
    setGeometry(design);
    tip_timer_ = new QTimer(this);
    tip_timer_->setSingleShot(true);
    tip_timer_->setInterval(RTDV_TIP_DELAY_MS);
    // The text is read when the timer fires, so `enterEvent` must have set `tip_text_` before
    // starting the timer.
    connect(tip_timer_, &QTimer::timeout, this, [this] { show_tip(tip_text_); });
}

// Called for the cells on each refresh, so it compares first and repaints nothing when text,
// colours and border are all as before. An empty `outline` means no warning: the kind's default
// colour is used and `width` is ignored in favour of 1.
void RtdvCell::set_value(const QString& text, std::string_view colour, std::string_view fill, std::string_view outline,
                         int width) {
    // The default is filled in before the comparison; comparing the raw empty string with the
    // stored colour would report a change on each call and repaint the cell for nothing.
    const std::string new_outline = outline.empty() ? default_outline_ : std::string(outline);
    const int new_width = outline.empty() ? 1 : std::max(1, width);
    if (text == value_ && colour == colour_ && fill == fill_ && new_outline == outline_ &&
        new_width == outline_width_) {
        return;
    }
    value_ = text;
    colour_ = colour;
    fill_ = fill;
    outline_ = new_outline;
    outline_width_ = new_width;
    setAccessibleDescription(value_);
    update();
}

void RtdvCell::set_caption(const QString& caption) {
    if (caption != caption_) {
        caption_ = caption;
        setAccessibleName(caption_);
        update();
    }
}

void RtdvCell::relayout(int panel_width, int panel_height) {
    // Position and size are truncated separately, so a cell's right edge can fall one pixel short
    // of its neighbour's left edge. The lower limit of 1 keeps a very small panel from producing
    // an empty cell.
    const int x = static_cast<int>(fraction_.x() * panel_width);
    const int y = static_cast<int>(fraction_.y() * panel_height);
    const int w = std::max(1, static_cast<int>(fraction_.width() * panel_width));
    const int h = std::max(1, static_cast<int>(fraction_.height() * panel_height));
    setGeometry(x, y, w, h);
    update();
}

void RtdvCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::black);
    // A cell can be painted before its first `set_value`; its outline is still empty then and the
    // default colour stands in.
    const QColor outline = colour_of(outline_.empty() ? default_outline_ : outline_);
    QPen pen(outline);
    pen.setWidth(outline_width_);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(colour_of(fill_));
    // The outline is centred on the rectangle from (1, 1) to (w - 1, h - 1).
    painter.drawRect(QRectF(1, 1, w - 2, h - 2));
    const int inset = kind_ == RtdvCellKind::Big ? 6 : 3;
    painter.setPen(colour_of("gray"));
    painter.setFont(caption_font_);
    const QFontMetrics caption_metrics(caption_font_);
    // `drawText` takes the baseline, so the font's descent is subtracted to keep letters such as
    // "p" and "g" 2 pixels clear of the cell's bottom.
    painter.drawText(QPoint(inset, h - 2 - caption_metrics.descent()), caption_);
    painter.setPen(colour_of(colour_));
    painter.setFont(value_font_);
    const QFontMetrics metrics(value_font_);
    // The value is centred above the middle of the cell to leave the lower edge to the caption. In
    // a medium cell 40 pixels high the centre is at 40 * 0.38 = 15.2, cut to 15.
    const double centre = kind_ == RtdvCellKind::Big ? 0.42 : 0.38;
    const int cy = static_cast<int>(h * centre);
    const int text_w = metrics.horizontalAdvance(value_);
    // Moves from the wanted centre to the baseline. With an ascent of 12 and a descent of 4 the
    // baseline lies 4 pixels below `cy`, and the text then reaches 8 pixels above and 8 below it.
    const int baseline = cy + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPoint(w / 2 - text_w / 2, baseline), value_);
}

void RtdvCell::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The tooltip text is looked up by cell key; a cell without one never starts the timer.
    const std::string_view text = rtdv_warning_range_tooltip(key_);
    if (text.empty()) {
        return;
    }
    tip_text_ = to_qstring(text);
    tip_timer_->start();
}

void RtdvCell::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hide_tip();
}

void RtdvCell::mousePressEvent(QMouseEvent* event) {
    hide_tip();
    QWidget::mousePressEvent(event);
}

void RtdvCell::mouseDoubleClickEvent(QMouseEvent* event) {
    hide_tip();
    // A left double click with a handler ends here. Other double clicks go on to QWidget, whose
    // default treatment is that of a mouse press.
    if (event->button() == Qt::LeftButton && on_double_click_) {
        logged("RTDV double click", on_double_click_);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void RtdvCell::hide_tip() {
    // Stopped first, so that a tip still waiting out its delay does not appear after the pointer
    // has left or a button was pressed.
    tip_timer_->stop();
    if (tip_) {
        // Deletion is left to the event loop because this runs inside event handlers; `hide` takes
        // the tip off the screen at once. Calling this with no tip on show is harmless.
        tip_->deleteLater();
        tip_->hide();
        tip_ = nullptr;
    }
}

void RtdvCell::show_tip(const QString& text) {
    if (tip_) {
        tip_->deleteLater();
        tip_ = nullptr;
    }
    logged("RTDV range tip", [&] {
        // A top-level window, so that the tip can reach beyond the cell and the panel. Its parent
        // is the cell's window, which destroys the tip if it goes first.
        auto* tip = new QWidget(window(), Qt::ToolTip | Qt::FramelessWindowHint);
        tip->setObjectName("rtdv_range_tip");
        skip_screen_center(tip);
        tip->setAttribute(Qt::WA_StyledBackground, true);
        // The object name in the selector keeps the border on the tip itself; a bare QWidget rule
        // would also draw it around the label inside.
        tip->setStyleSheet("QWidget#rtdv_range_tip { background-color: #ffffe0; border: 1px solid #808080; }");
        auto* layout = new QVBoxLayout(tip);
        layout->setContentsMargins(1, 1, 1, 1);
        auto* label = new QLabel(tip);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFont(QFont(QStringLiteral("Tahoma"), 9));
        label->setStyleSheet("QLabel { background-color: #ffffe0; color: black; padding: 4px 6px; }");
        layout->addWidget(label);
        // A top-level widget is moved in screen coordinates, hence the mapping. The tip appears 8
        // pixels in from the cell's left edge and 2 below its bottom.
        const QPoint at = mapToGlobal(QPoint(0, 0));
        tip->move(at.x() + 8, at.y() + height() + 2);
        tip->show();
        tip_ = tip;
    });
}

// --- Window ----------------------------------------------------------------------------------

RealTimeDataWindow::RealTimeDataWindow(QWidget* main_window) : QWidget(main_window, Qt::Window) {
    // With `Qt::Window` the parent gives ownership but does not embed the window in the main
    // window.
    setObjectName("rtdv_window");
    setAccessibleName(to_qstring(RTDV_WINDOW_TITLE));
    build();
}

void RealTimeDataWindow::build() {
    setWindowTitle(to_qstring(RTDV_WINDOW_TITLE));
    setMinimumSize(RTDV_MIN_W, RTDV_MIN_H);
    // Qt does not paint a style sheet's background on a QWidget subclass unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("QWidget#rtdv_window { background-color: black; }");
    apply_window_icon(this);

    panel_ = new QWidget(this);
    panel_->setObjectName("rtdv_panel");
    panel_->setAccessibleName("Real-time values");
    panel_->setAttribute(Qt::WA_StyledBackground, true);
    panel_->setStyleSheet("QWidget#rtdv_panel { background-color: black; }");
    panel_->setGeometry(0, 0, RTDV_PANEL_W, RTDV_PANEL_H);

    for (size_t row = 0; row < kBigCells.size(); ++row) {
        // Big cells fill one column from x = 5 to 180, leaving a gap of 10 before the medium
        // cells. The last one runs from y = 5 + 55 * 5 = 280 to 335.
        const QRect design(5, 5 + 55 * static_cast<int>(row), 175, 55);
        auto* cell = new RtdvCell(panel_, RtdvCellKind::Big, std::string(kBigCells[row].key),
                                  to_qstring(kBigCells[row].caption), design, 0);
        cells_.emplace(cell->key(), cell);
    }
    for (const CellSpec& spec : kMediumCells) {
        const QRect design(190 + 125 * spec.column, 5 + 40 * spec.row, 125, 40);
        auto* cell = new RtdvCell(panel_, RtdvCellKind::Medium, std::string(spec.key), to_qstring(spec.caption), design,
                                  spec.value_points);
        // Sets the text colour while the value is still empty, before any data has been read.
        cell->set_value({}, spec.colour);
        cells_.emplace(cell->key(), cell);
    }
    for (const CellSpec& spec : kSmallCells) {
        // Small cells start at y = 330, five pixels above the end of the last big cell. Their last
        // column ends at x = 5 + 80 * 7 = 565, level with the medium cells, whose three columns
        // end at 190 + 125 * 3 = 565.
        const QRect design(5 + 80 * spec.column, 330 + 38 * spec.row, 80, 38);
        auto* cell = new RtdvCell(panel_, RtdvCellKind::Small, std::string(spec.key), to_qstring(spec.caption), design,
                                  spec.value_points);
        cell->set_value({}, spec.colour);
        cells_.emplace(cell->key(), cell);
    }
    // The last big cell reaches into the first row of small cells, which is drawn over it.
    for (const CellSpec& spec : kSmallCells) {
        cells_.at(std::string(spec.key))->raise();
    }
    // `at` throws if the key is missing, so renaming a big cell's key in its table means changing
    // it here and in `refresh_fields`.
    cells_.at("rop")->set_double_click_handler([this] { toggle_rop_mode(); });

    wits_ = new QListWidget(this);
    wits_->setObjectName("rtdv_wits");
    wits_->setAccessibleName("WITS channels");
    wits_->setFont(QFont(QStringLiteral("Arial"), RTDV_WITS_FONT_SIZE));
    wits_->setSelectionMode(QAbstractItemView::SingleSelection);
    wits_->setFocusPolicy(Qt::ClickFocus);
    wits_->setStyleSheet(
        "QListWidget { background-color: whitesmoke; color: black; border: 2px solid #666666; }"
        "QListWidget::item:selected { background-color: #c0c0c0; color: black; }");
    wits_->setGeometry(RTDV_PANEL_W, 0, RTDV_WIN_W - RTDV_PANEL_W, RTDV_PANEL_H);

    terminal_ = new TerminalView(this);
    terminal_->setObjectName("rtdv_terminal");
    terminal_->setAccessibleName("Console");
    terminal_->setLineWrapMode(QPlainTextEdit::NoWrap);
    configure_readonly_terminal(terminal_, 9, true);
    terminal_->setStyleSheet(
        "QPlainTextEdit { background-color: #000000; color: #dddddd; border: 1px solid #555555; }");

    refresh_timer_ = new QTimer(this);
    refresh_timer_->setObjectName("rtdv_refresh_timer");
    // Single shot, with `tick` starting it again after its work, so the pause is counted from the
    // end of one refresh and slow refreshes cannot pile up. The terminal poll works the same way.
    refresh_timer_->setSingleShot(true);
    connect(refresh_timer_, &QTimer::timeout, this, [this] { logged("RTDV refresh", [this] { tick(); }); });
    poll_timer_ = new QTimer(this);
    poll_timer_->setSingleShot(true);
    connect(poll_timer_, &QTimer::timeout, this, [this] { logged("RTDV terminal poll", [this] { poll_terminal(); }); });
    relayout_timer_ = new QTimer(this);
    relayout_timer_->setSingleShot(true);
    relayout_timer_->setInterval(RTDV_RELAYOUT_MS);
    connect(relayout_timer_, &QTimer::timeout, this,
            [this] { logged("RTDV relayout", [this] { relayout(pending_size_.width(), pending_size_.height()); }); });

    write_message("info", "RTDV console area ready.\n");
    resize(RTDV_WIN_W, RTDV_WIN_H);
    // Called directly because a resize event would merely start the relayout timer; this way the
    // children have their places before the window first appears.
    relayout(RTDV_WIN_W, RTDV_WIN_H);
    // Runs once control is back in the event loop, so reading the console file does not hold up
    // construction. `show_window` relies on this load and does none of its own the first time.
    // With `this` as context, the call is dropped if the window is destroyed before it runs.
    QTimer::singleShot(0, this, [this] { logged("RTDV first console load", [this] { load_terminal(true); }); });
}

void RealTimeDataWindow::show_window() {
    // Comes before `refresh_fields` below, so that the values drawn on opening are taken after the
    // reload.
    logged("RTDV reload newest packet", [] { refresh_from_database(); });
    // The first showing is centred on the main window by the dialog service; later ones reset
    // the size and place the window at the screen centre.
    const bool first = !shown_once_;
    shown_once_ = true;
    if (!first) {
        reset_geometry();
    }
    // Clears the minimised bit alone and leaves other states, such as maximised, in place.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (!first) {
        // Drops the signature of the last read, so that the forced load does not compare the file
        // with what was seen before the window was closed.
        signature_ = ConsoleFileSignature{0.0, -1};
        load_terminal(true);
    }
    refresh_fields();
    // Both arm calls test `is_open`, so they must follow `show`; before it, a hidden window would
    // leave the timers stopped.
    arm_refresh();
    arm_terminal_poll();
}

void RealTimeDataWindow::reset_geometry() {
    // Uses the screen the window is on, then the primary one, then a rectangle of the window's own
    // size when there is no screen.
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, RTDV_WIN_W, RTDV_WIN_H);
    // The screen's origin is added because a second monitor need not start at 0. On a screen
    // smaller than the window the offset is held at 0, which keeps the top left corner in view.
    const int x = area.x() + std::max(0, (area.width() - RTDV_WIN_W) / 2);
    const int y = area.y() + std::max(0, (area.height() - RTDV_WIN_H) / 2);
    setGeometry(x, y, RTDV_WIN_W, RTDV_WIN_H);
    relayout(RTDV_WIN_W, RTDV_WIN_H);
}

void RealTimeDataWindow::relayout(int width, int height) {
    // Multiplies before dividing, since the whole-number ratio of the two constants would lose its
    // fraction. The panel is never laid out smaller than 200 by 200.
    const int panel_w = std::max(200, width * RTDV_PANEL_W / RTDV_WIN_W);
    const int panel_h = std::max(200, height * RTDV_PANEL_H / RTDV_WIN_H);
    panel_->setGeometry(0, 0, panel_w, panel_h);
    for (auto& [key, cell] : cells_) {
        cell->relayout(panel_w, panel_h);
    }
    wits_->setGeometry(panel_w, 0, std::max(80, width - panel_w), panel_h);
    terminal_->setGeometry(0, panel_h, width, std::max(48, height - panel_h));
    // The minimum sizes can make the areas overlap in a small window; raising the console keeps it
    // on top.
    terminal_->raise();
}

void RealTimeDataWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Starting the timer again restarts its wait, so dragging the border lays the cells out after
    // a pause of `RTDV_RELAYOUT_MS` and not for each event. The handler uses the last size stored
    // here.
    pending_size_ = QSize(std::max(RTDV_MIN_W, width()), std::max(RTDV_MIN_H, height()));
    relayout_timer_->start();
}

void RealTimeDataWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Restored from minimised: bring the values up to date at once and go on refreshing.
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) && isVisible()) {
        // `arm_refresh` stops the timer before starting it, so this does not add a second refresh
        // chain to the one that kept running. The terminal poll needs no restart, because it goes
        // on while minimised.
        logged("RTDV restore", [this] {
            refresh_fields();
            arm_refresh();
        });
    }
}

void RealTimeDataWindow::closeEvent(QCloseEvent* event) {
    stop_timers();
    // Tips are top-level windows of their own, and a delay may still be running; both are ended
    // here with the window.
    for (auto& [key, cell] : cells_) {
        cell->hide_tip();
    }
    event->accept();  // hides; the window, its cells and its console copy stay for the next opening
}

bool RealTimeDataWindow::is_open() const {
    // A minimised window counts as open, which keeps both timer chains alive until it is restored.
    return isVisible() || (windowState() & Qt::WindowMinimized);
}

void RealTimeDataWindow::stop_timers() {
    refresh_timer_->stop();
    poll_timer_->stop();
}

void RealTimeDataWindow::arm_refresh() {
    refresh_timer_->stop();
    // A chain ends by itself here: when the window is closed or a shutdown is requested, the timer
    // simply stays stopped.
    if (is_open() && !shutdown_requested()) {
        refresh_timer_->start(RTDV_REFRESH_MS);
    }
}

void RealTimeDataWindow::arm_terminal_poll() {
    poll_timer_->stop();
    if (is_open() && !shutdown_requested()) {
        poll_timer_->start(RTDV_TERM_POLL_MS);
    }
}

bool RealTimeDataWindow::refresh_armed() const {
    return refresh_timer_->isActive();
}

bool RealTimeDataWindow::terminal_poll_armed() const {
    return poll_timer_->isActive();
}

void RealTimeDataWindow::tick() {
    if (shutdown_requested() || !is_open()) {
        return;
    }
    // While minimised the timer keeps running but draws nothing.
    if (!(windowState() & Qt::WindowMinimized)) {
        refresh_fields();
    }
    arm_refresh();
}

void RealTimeDataWindow::poll_terminal() {
    if (shutdown_requested() || !is_open()) {
        return;
    }
    // Not forced, so a missing file changes nothing on the console and the next poll tries again.
    load_terminal(false);
    arm_terminal_poll();
}

void RealTimeDataWindow::write_message(std::string_view style, const std::string& text) {
    terminal_->clear_text();
    // The text placed here does not come from the console buffer file, so the count of synced text
    // is dropped along with the old contents.
    terminal_->set_synced_total(std::nullopt);
    // A style name the console does not know is replaced by "rx".
    terminal_->append_styled(is_console_style(style) ? style : "rx", text);
    terminal_->scroll_to_end();
}

void RealTimeDataWindow::load_terminal(bool forced) {
    const std::filesystem::path path = get_console_buffer_file_path();
    std::error_code error;
    // With the error code `exists` does not throw; a path that cannot be checked is handled like a
    // missing file.
    if (!std::filesystem::exists(path, error)) {
        if (forced) {
            write_message("error", fmt::format("ConsoleBuffer.txt not found:\n{}\n", path_to_utf8(path)));
        }
        return;
    }
    const ConsoleFileSignature before = signature_;
    signature_ = refresh_terminal_from_console_buffer_file(terminal_, signature_, forced);
    // The warning needs an unchanged signature as well as a blank console, so it does not wipe out
    // text that is already on show.
    if (forced && signature_ == before && terminal_->toPlainText().trimmed().isEmpty()) {
        write_message("warning", fmt::format("ConsoleBuffer.txt is empty:\n{}\n", path_to_utf8(path)));
    }
}

void RealTimeDataWindow::toggle_rop_mode() {
    // A mode other than Ft/Hr, including an unset one, switches to Ft/Hr. The refresh that follows
    // shows the new unit at once instead of at the next tick.
    G_RTDV_ROP_DisplayMode.set(G_RTDV_ROP_DisplayMode.get() == RTDV_ROP_FT_HR ? std::string(RTDV_ROP_MIN_FT)
                                                                              : std::string(RTDV_ROP_FT_HR));
    refresh_fields();
}

void RealTimeDataWindow::set_bordered(RtdvCell* cell, const QString& text, std::string_view colour,
                                      const DisplayValue& raw, std::string_view fill) {
    // The border is judged from the raw value and the cell's key, so rounding or the words ON and
    // OFF in the shown text have no effect on the warning.
    const WarningBorder border = rtdv_warning_border(cell->key(), raw);
    cell->set_value(text, colour, fill, border.colour, border.width);
}

void RealTimeDataWindow::refresh_fields() {
    const LiveDataSnapshot snapshot = get_snapshot();
    // One merged row and one snapshot serve the whole pass, so a big cell and a small cell showing
    // the same column agree.
    const Sources sources{get_merged_display_row(), snapshot.sensor_row};
    const MergedDisplayRow& row = sources.row;
    logged("RTDV title", [&] { setWindowTitle(to_qstring(format_window_title(row))); });

    const DisplayValue gas = display_value(row.GasUnits);
    set_bordered(cells_.at("gas"), to_qstring(format_field_value(gas, 1)), gas_units_color(gas), gas);
    const DisplayValue drill = display_value(row.DrillDepth);
    set_bordered(cells_.at("drill"), to_qstring(format_field_value(drill, 1)), "white", drill);
    const DisplayValue bit = display_value(row.BitDepth);
    // Caption, text colour and fill depend on the hole depth and the bit depth together, so both
    // are read before the bit cell is drawn.
    const BitDepthStyle style = bit_depth_display_style(drill, bit);
    RtdvCell* bit_cell = cells_.at("bit");
    bit_cell->set_caption(collapse_double_blanks(style.caption));
    set_bordered(bit_cell, to_qstring(format_field_value(bit, 1)), style.foreground, bit, style.background);
    // The mode is read once, so that the value and the caption above it cannot show different
    // units.
    const bool ft_hr = G_RTDV_ROP_DisplayMode.get() == RTDV_ROP_FT_HR;
    const DisplayValue rop = ft_hr ? display_value(row.ROP_Ft_Hr) : display_value(row.ROP_Min_Ft);
    RtdvCell* rop_cell = cells_.at("rop");
    rop_cell->set_caption(ft_hr ? QStringLiteral("ROP Ft/Hr") : QStringLiteral("ROP Min/Ft"));
    set_bordered(rop_cell, to_qstring(format_field_value(rop, 3)), "white", rop);
    const DisplayValue stroke_lag = display_value(row.StrokeLagDepth);
    set_bordered(cells_.at("stroke_lag"), to_qstring(format_field_value(stroke_lag, 1)), "#008080", stroke_lag);
    const DisplayValue time_lag = display_value(row.TimeLagDepth);
    set_bordered(cells_.at("time_lag"), to_qstring(format_field_value(time_lag, 1)), "#00bfff", time_lag);

    for (const auto* table : {&kMediumCells, &kSmallCells}) {
        for (const CellSpec& spec : *table) {
            RtdvCell* cell = cells_.at(std::string(spec.key));
            const DisplayValue raw = spec.read(sources);
            switch (spec.show) {
                case Show::OnOff:
                    // The warning check gets the number in `raw`, not the word on display.
                    set_bordered(cell, on_off(raw), spec.colour, raw);
                    break;
                case Show::Gas:
                    set_bordered(cell, to_qstring(format_field_value(raw, 1)), gas_units_color(raw), raw);
                    break;
                case Show::Value:
                    set_bordered(cell, to_qstring(format_field_value(raw)), spec.colour, raw);
                    break;
            }
        }
    }

    const std::vector<std::string> lines = format_wits_list_lines(snapshot.wits_channels);
    // Clearing the list loses the operator's selection and scroll position, so it is rebuilt when
    // the lines really differ.
    if (lines != wits_lines_) {
        wits_->clear();
        for (const std::string& line : lines) {
            wits_->addItem(to_qstring(line));
        }
        wits_lines_ = lines;
    }
}

// Gives nullptr for an unknown key, unlike the `at` calls in this class, which throw.
RtdvCell* RealTimeDataWindow::cell(std::string_view key) const {
    const auto it = cells_.find(key);
    return it == cells_.end() ? nullptr : it->second;
}

std::vector<RtdvCell*> RealTimeDataWindow::cells() const {
    std::vector<RtdvCell*> out;
    out.reserve(cells_.size());
    // The order is that of the map, not of the cells on the screen.
    for (const auto& [key, cell] : cells_) {
        out.push_back(cell);
    }
    return out;
}

// Null until the first opening. After a close it still returns the hidden window, so callers who
// need to know whether it is showing must ask `is_open`.
RealTimeDataWindow* real_time_window() {
    return g_window;
}

// `main_window` matters when the window is created; while one exists, the argument is not used and
// the existing window is reset and brought to the front.
void open_real_time_window(QWidget* main_window) {
    if (!g_window) {
        g_window = new RealTimeDataWindow(main_window);
    }
    g_window->show_window();
}

}  // namespace vl
