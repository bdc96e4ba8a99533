#include "ui/VL_GuiAllData.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>

#include <cmath>
#include <utility>

namespace vl {

namespace {

AllDataTabHooks g_tab_hooks;

template <auto Member>
DisplayValue star(const LiveSources& sources) {
    return display_value(sources.row.*Member);
}

template <auto Member>
DisplayValue sensor(const LiveSources& sources) {
    return sources.sensor ? display_value((*sources.sensor).*Member) : DisplayValue{};
}

DisplayValue wits_feed(const LiveSources&) {
    return DisplayValue(std::int64_t{G_WitsFeedActive.get() ? 1 : 0});
}

using R = StarPacketRow;
using S = SensorPacketRow;
constexpr LiveGroup kStar = LiveGroup::Star;

const std::vector<LiveFieldSpec> kLiveFields{
    {kStar, "SerNumJobNum", "Serial / Job", "#00ffff", "#00ffff", "", star<&R::SerNumJobNum>},
    {kStar, "PacketDate", "Packet Date", "#00ffff", "#00ffff", "", star<&R::PacketDate>},
    {kStar, "PacketTime", "Packet Time", "#00ffff", "#00ffff", "", star<&R::PacketTime>},
    {kStar, "PktKey", "Pkt Key", "#00ffff", "#00ffff", "pkt_num", star<&R::PktKey>},
    {kStar, "DrillDepth", "Drill Depth (ft)", "#0000cd", "#0000cd", "", star<&R::DrillDepth>},
    {kStar, "BitDepth", "Bit Depth (ft)", "#0000cd", "#0000cd", "", star<&R::BitDepth>},
    {kStar, "TimeLagDepth", "Time Lag Depth (ft)", "#00bfff", "#00bfff", "", star<&R::TimeLagDepth>},
    {kStar, "StrokeLagDepth", "Stroke Lag Depth (ft)", "#008080", "#008080", "", star<&R::StrokeLagDepth>},
    {kStar, "ROP_Min_Ft", "ROP Min/Ft", "#0000cd", "#0000cd", "", star<&R::ROP_Min_Ft>},
    {kStar, "ROP_Ft_Hr", "ROP Ft/Hr", "#0000cd", "#0000cd", "", star<&R::ROP_Ft_Hr>},
    {kStar, "GasUnits", "Gas Units", "#cc0000", "#00aa00", "gas", star<&R::GasUnits>},
    {kStar, "C1_GU", "Methane C1", "#b8860b", "#daa520", "", star<&R::C1_GU>},
    {kStar, "C2_GU", "Ethane C2", "#c71585", "#ff00ff", "", star<&R::C2_GU>},
    {kStar, "C3_GU", "Propane C3", "#006400", "#00aa00", "", star<&R::C3_GU>},
    {kStar, "IC4_GU", "I-Butane IC4", "#800080", "#800080", "", star<&R::IC4_GU>},
    {kStar, "NC4_GU", "N-Butane NC4", "#4682b4", "#4682b4", "", star<&R::NC4_GU>},
    {kStar, "IC5_GU", "I-Pentane IC5", "#800080", "#800080", "", star<&R::IC5_GU>},
    {kStar, "NC5_GU", "N-Pentane NC5", "#4682b4", "#4682b4", "", star<&R::NC5_GU>},
    {kStar, "Oxygen", "Oxygen %", "#008080", "#008080", "", star<&R::Oxygen>},
    {kStar, "CO2", "CO2 %", "#800080", "#ee82ee", "", star<&R::CO2>},
    {kStar, "H2Sppm", "H2S ppm", "#b8860b", "#ffff00", "h2s", star<&R::H2Sppm>},
    {kStar, "H2SVolts", "H2S Volts", "#b8860b", "#ffff00", "", star<&R::H2SVolts>},
    {kStar, "Flow_lph", "Sample Flow LPH", "#4169e1", "#4169e1", "lph", star<&R::Flow_lph>},
    {kStar, "SamVac_mmhg", "Sample Vac mmHg", "#4169e1", "#4169e1", "vac", star<&R::SamVac_mmhg>},
    {kStar, "DC_Volts", "DC Volts", "#cd5c5c", "#ff6347", "dc", star<&R::DC_Volts>},
    {kStar, "ACVolts", "AC Volts", "#cd5c5c", "#ff6347", "ac_v", star<&R::ACVolts>},
    {kStar, "ACFreq", "AC Freq Hz", "#cd5c5c", "#ffff66", "acf", star<&R::ACFreq>},
    {kStar, "P12VAmps", "12V Amps", "#cd5c5c", "#ffff66", "amps", star<&R::P12VAmps>},
    {kStar, "RSSI", "RSSI", "#00bfff", "#00bfff", "", star<&R::RSSI>},
    {kStar, "SampPumpSpeed", "Sample Motor %", "#00bfff", "#00bfff", "motor", star<&R::SampPumpSpeed>},
    {kStar, "CG_cycle_num", "CG Cycle #", "#00ff00", "#00ff00", "", star<&R::CG_cycle_num>},
    {kStar, "CG_Vout", "CG Volts Out", "#cd5c5c", "#ff6347", "cg_v", star<&R::CG_Vout>},
    {kStar, "CGPrs_mmhg", "Chrom Pressure mmHg", "#006400", "#006400", "cg_prs", star<&R::CGPrs_mmhg>},
    {kStar, "CG_Prs_Temp", "CG Column Temp", "#32cd32", "#7fff7f", "cg_temp", star<&R::CG_Prs_Temp>},
    {kStar, "Exh_Prs_mmhg", "Exhaust Prs mmHg", "#32cd32", "#7fff7f", "", star<&R::Exh_Prs_mmhg>},
    {kStar, "BdTemp", "Board Temp", "#228b22", "#32cd32", "bd_temp", star<&R::BdTemp>},
    {kStar, "KTXTemp", "KTX Temp", "#228b22", "#32cd32", "ktx_temp", star<&R::KTXTemp>},
    {kStar, "attenuation", "Attenuation", "#008b8b", "#00ffff", "atten", star<&R::attenuation>},
    {kStar, "GU_low_V", "GU Low Volts", "#008b8b", "#00ffff", "", star<&R::GU_low_V>},
    {kStar, "GU_high_V", "GU High Volts", "#008b8b", "#00ffff", "", star<&R::GU_high_V>},
    {kStar, "HobbsUse", "Hobbs Use", "#00bfff", "#00bfff", "", star<&R::HobbsUse>},
    {kStar, "PumpsOnFlag", "Pumps On", "#ffa500", "#ffa500", "", star<&R::PumpsOnFlag>},
    {kStar, "OnBottomFlag", "On Bottom", "#ffa500", "#ffcc00", "", star<&R::OnBottomFlag>},
    {kStar, "Azimuth", "Azimuth", "#00bfff", "#00bfff", "", star<&R::Azimuth>},
    {kStar, "Inclination", "Inclination", "#00bfff", "#00bfff", "", star<&R::Inclination>},
    {kStar, "TotalStrokes", "Total Strokes", "#00bfff", "#00bfff", "", star<&R::TotalStrokes>},
    {kStar, "TotalSPM", "Total SPM", "#00bfff", "#00bfff", "", star<&R::TotalSPM>},
    {LiveGroup::Computed, "ErrorStr", "Alarm / Status", "#ff4444", "#ff6666", "", star<&R::ErrorStr>},
    {LiveGroup::Sensor, "IR1CO2ADC", "IR1 CO2 ADC", "#663399", "#9966cc", "", sensor<&S::IR1CO2ADC>},
    {LiveGroup::Sensor, "IR1RefADC", "IR1 Ref ADC", "#663399", "#9966cc", "", sensor<&S::IR1RefADC>},
    {LiveGroup::Sensor, "IR2C1ADC", "IR2 C1 ADC", "#663399", "#9966cc", "", sensor<&S::IR2C1ADC>},
    {LiveGroup::Sensor, "IR2RefADC", "IR2 Ref ADC", "#663399", "#9966cc", "", sensor<&S::IR2RefADC>},
    {LiveGroup::Sensor, "CG_adc", "CG ADC", "#663399", "#9966cc", "", sensor<&S::CG_adc>},
    {LiveGroup::Sensor, "CG_Temp", "CG Sensor Temp", "#663399", "#9966cc", "", sensor<&S::CG_Temp>},
    {LiveGroup::Sensor, "O2_adc", "O2 ADC", "#663399", "#9966cc", "", sensor<&S::O2_adc>},
    {LiveGroup::Sensor, "H2S_adc", "H2S ADC", "#663399", "#9966cc", "", sensor<&S::H2S_adc>},
    {LiveGroup::System, "G_WitsFeedActive", "WITS Feed Active", "#336699", "#6699ff", "", wits_feed},
};

std::string_view group_name(LiveGroup group) {
    switch (group) {
        case LiveGroup::Star:
            return "star";
        case LiveGroup::Computed:
            return "computed";
        case LiveGroup::Sensor:
            return "sensor";
        case LiveGroup::System:
            return "vl_g";
    }
    return "";
}

bool is_empty(const DisplayValue& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        return true;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return text->find_first_not_of(" \t\r\n") == std::string::npos;
    }
    return false;
}

/// A flag is on when it reads as a number whose whole part is not 0, or is a text that is no number.
bool flag_on(const DisplayValue& raw) {
    if (const std::optional<double> number = read_display_number(raw)) {
        return std::trunc(*number) != 0.0;
    }
    return !is_empty(raw);
}

// --- The checklist bank and its queued lines ------------------------------------------------

/// Lines read before the bank exists, in file order.
std::vector<std::pair<std::int64_t, std::int64_t>>& pending_lines() {
    static std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    return pending;
}

void set_item(std::int64_t index, std::int64_t value) {
    if (index >= 0 && index < G_AllDataCkBx.size()) {
        G_AllDataCkBx.integer(static_cast<int>(index)).set(value != 0 ? 1 : 0);
    }
}

}  // namespace

const std::vector<LiveFieldSpec>& all_data_live_fields() {
    return kLiveFields;
}

std::string all_data_storage_key(const LiveFieldSpec& spec) {
    return fmt::format("{}:{}", group_name(spec.group), spec.key);
}

std::string_view all_data_group_heading(LiveGroup group) {
    switch (group) {
        case LiveGroup::Star:
            return "Vesperline gas packet (*)";
        case LiveGroup::Computed:
            return "Status";
        case LiveGroup::Sensor:
            return "KTX sensor packet (&)";
        case LiveGroup::System:
            return "System";
    }
    return "";
}

AllDataShown all_data_shown_value(const LiveFieldSpec& spec, const DisplayValue& raw, const MergedDisplayRow& row) {
    AllDataShown shown;
    const std::string value_colour(spec.value_colour);
    if (spec.group == LiveGroup::Computed) {
        shown.text = error_description_for_row(row);
        const bool quiet = shown.text.empty() || shown.text == NO_ERRORS_TEXT;
        shown.colour = quiet ? "#228b22" : "#cc0000";
    } else if (spec.key == "PumpsOnFlag" || spec.key == "OnBottomFlag") {
        const bool on = flag_on(raw);
        shown.text = on ? "ON" : "OFF";
        shown.colour = on ? "#ffa500" : "#ff6666";
    } else if (spec.group == LiveGroup::System) {
        const bool on = flag_on(raw);
        shown.text = on ? "YES" : "NO";
        shown.colour = on ? "#6699ff" : "#ff6666";
    } else if (spec.key == "GasUnits") {
        shown.text = format_field_value(raw);
        shown.colour = shown.text.empty() ? value_colour : std::string(gas_units_color(raw));
    } else {
        shown.text = is_empty(raw) ? std::string() : format_field_value(raw);
        shown.colour = value_colour;
    }
    if (shown.text.empty()) {
        shown.text = ALL_DATA_EMPTY_VALUE;
        shown.colour = value_colour;
    }
    if (!spec.warning_key.empty()) {
        const WarningBorder border = rtdv_warning_border(spec.warning_key, raw);
        if (!border.colour.empty() && border.width >= RTDV_WARNING_WIDTH) {
            shown.ring = border.colour;
        }
    }
    return shown;
}

std::string all_data_wits_text(const WitsChannelMap& channels) {
    const std::vector<std::string> lines = format_wits_list_lines(channels);
    if (lines.empty()) {
        return std::string(ALL_DATA_NO_WITS_TEXT);
    }
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return text;
}

bool apply_all_data_param_line(std::string_view value) {
    std::vector<std::string_view> pieces;
    size_t at = 0;
    while (at < value.size()) {
        const size_t start = value.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(value.find_first_of(" \t\r\n", start), value.size());
        pieces.push_back(value.substr(start, end - start));
        at = end;
    }
    if (pieces.size() < 2) {
        return false;
    }
    const std::optional<std::int64_t> index = parse_int(pieces[0]);
    const std::optional<std::int64_t> item = parse_int(pieces[1]);
    if (!index || !item) {
        return false;
    }
    if (G_AllDataCkBx.exists()) {
        logged(fmt::format("apply G_AllDataCkBx[{}]", *index), [&] { set_item(*index, *item); });
    } else {
        pending_lines().emplace_back(*index, *item);
    }
    return true;
}

void append_all_data_param_lines(std::vector<std::string>& lines) {
    for (int index = 0; index < G_AllDataCkBx.size(); ++index) {
        const bool read = logged(fmt::format("read G_AllDataCkBx[{}]", index), [&] {
            lines.push_back(fmt::format("{} {} {}", ALL_DATA_KEY, index, G_AllDataCkBx.integer(index).value()));
        });
        if (!read) {
            log_warning(fmt::format("All Data param save: skipped G_AllDataCkBx[{}]", index));
        }
    }
}

BankLineOwner all_data_bank_line_owner() {
    return {apply_all_data_param_line, append_all_data_param_lines};
}

void ensure_all_data_variables() {
    if (G_AllDataCkBx.size() >= ALL_DATA_CHECK_COUNT) {
        return;
    }
    G_AllDataCkBx.clear();
    for (int index = 0; index < ALL_DATA_CHECK_COUNT; ++index) {
        G_AllDataCkBx.add(std::make_unique<BoundInt>(0));
    }
    auto queued = std::exchange(pending_lines(), {});
    for (const auto& [index, value] : queued) {
        logged(fmt::format("apply_pending G_AllDataCkBx[{}]", index), [&] { set_item(index, value); });
    }
}

void reset_all_data_bank() {
    G_AllDataCkBx.clear();
    pending_lines().clear();
}

// --- The tab ---------------------------------------------------------------------------------

namespace {

QTabWidget* notebook_of(QWidget* frame) {
    for (QWidget* w = frame; w != nullptr; w = w->parentWidget()) {
        if (auto* notebook = qobject_cast<QTabWidget*>(w)) {
            return notebook;
        }
    }
    return nullptr;
}

QString label_sheet(std::string_view colour, std::string_view ring) {
    // A transparent ring of the same width keeps the cell from moving when a warning comes or goes.
    return QString("QLabel { background-color: %1; color: %2; border: 2px solid %3; padding: 0px; }")
        .arg(to_qstring(G_UI_BG_CHART), to_qstring(colour), ring.empty() ? QString("transparent") : to_qstring(ring));
}

QPushButton* tall_button(QWidget* parent, const QString& text, const char* name) {
    auto* button = new QPushButton(escape_mnemonics(text), parent);
    button->setObjectName(name);
    button->setAccessibleName(QString(text).replace('\n', ' '));
    const QFont font = ui_font(9);
    button->setFont(font);
    const QFontMetrics metrics(font);
    button->setMinimumHeight(metrics.lineSpacing() * ALL_DATA_ACTION_BTN_HEIGHT_LINES + 6);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 1px outset %4;"
                                  " padding: 2px 8px; }"
                                  "QPushButton:hover { background-color: %3; }"
                                  "QPushButton:disabled { color: %5; }")
                              .arg(to_qstring(G_UI_BUTTON_BG), to_qstring(G_UI_FG_PRIMARY),
                                   to_qstring(G_UI_BUTTON_ACTIVE), to_qstring(G_UI_BORDER),
                                   to_qstring(G_UI_FG_PLACEHOLDER)));
    return button;
}

}  // namespace

AllDataTab::AllDataTab(QWidget* frame, QWidget* main_window)
    : QObject(frame), frame_(frame), root_(main_window), notebook_(notebook_of(frame)) {
    G_AllDataTab = this;
    ensure_all_data_variables();
    build(frame);
    logged("seed live values for All Data", [] { seed_from_database_if_empty(); });
    refresh_fields();
    timer_ = new QTimer(this);
    timer_->setObjectName("all_data_refresh_timer");
    timer_->setInterval(ALL_DATA_REFRESH_MS);
    connect(timer_, &QTimer::timeout, this, [this] { logged("All Data refresh", [this] { tick(); }); });
    timer_->start();
}

AllDataTab::~AllDataTab() = default;

void AllDataTab::tick() {
    if (shutdown_requested()) {
        timer_->stop();
        return;
    }
    if (tab_selected()) {
        refresh_fields();
    }
}

bool AllDataTab::tab_selected() const {
    return notebook_ != nullptr && notebook_->currentIndex() >= 0 && notebook_->currentWidget() == frame_;
}

void AllDataTab::build(QWidget* frame) {
    auto* layout = new QGridLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* top = build_top_band(frame);
    layout->addWidget(top, 0, 0);
    layout->addWidget(build_live_band(frame), 1, 0);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowMinimumHeight(0, 0);
    layout->setVerticalSpacing(4);
}

QWidget* AllDataTab::build_top_band(QWidget* parent) {
    auto* band = new QWidget(parent);
    band->setObjectName("all_data_top");
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    QGroupBox* checklist = labelled_panel(band, "Service / Inspection Checklist");
    checklist->setObjectName("all_data_checklist");
    auto* checks = new QVBoxLayout(checklist);
    checks->setContentsMargins(6, 6, 6, 6);
    checks->setSpacing(2);
    for (int index = 0; index < ALL_DATA_CHECK_COUNT; ++index) {
        QCheckBox* box = bound_checkbox(checklist, G_AllDataCkBx, index, to_qstring(ALL_DATA_CHECK_LABELS[index]));
        checks->addWidget(box, 0, Qt::AlignLeft);
    }
    checks->addStretch(1);
    row->addWidget(checklist, 2);

    QGroupBox* notes_panel = labelled_panel(band, "Notes");
    notes_panel->setObjectName("all_data_notes_panel");
    auto* notes_layout = new QVBoxLayout(notes_panel);
    notes_layout->setContentsMargins(6, 6, 6, 6);
    auto* holder = new QWidget(notes_panel);
    holder->setAttribute(Qt::WA_StyledBackground, true);
    holder->setStyleSheet(
        QString("QWidget#all_data_notes_holder { background-color: %1; }").arg(to_qstring(G_UI_BG_ENTRY)));
    holder->setObjectName("all_data_notes_holder");
    const std::string notes_text = G_OperatorNotes.get();
    notes_ = registered_text(holder, ENTRY_OPERATOR_NOTES, to_qstring(notes_text), "Operator notes");
    apply_text_view_options(notes_, panel_text_options());
    notes_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    notes_->setWordWrapMode(QTextOption::WordWrap);
    notes_->setMinimumHeight(QFontMetrics(notes_->font()).lineSpacing() * 8 + 8);
    place_with_light_blue_scrollbar(holder, notes_);
    notes_->document()->setModified(false);
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        if (notes_->document()->isModified()) {
            notes_->document()->setModified(false);
            schedule_param_save(root_);
        }
    });
    notes_layout->addWidget(holder);
    row->addWidget(notes_panel, 3);

    auto* buttons = new QWidget(band);
    auto* column = new QVBoxLayout(buttons);
    column->setContentsMargins(4, 4 + 17, 4, 4);
    column->setSpacing(4);
    QPushButton* print = tall_button(buttons, "PRINT\nSERVICE REPORT", "all_data_print_report");
    print->setEnabled(static_cast<bool>(g_tab_hooks.print_service_report));
    connect(print, &QPushButton::clicked, this, [this] { logged("print service report", [this] { print_report(); }); });
    column->addWidget(print);
    QPushButton* clear = tall_button(buttons, "CLEAR\nNOTES", "all_data_clear_notes");
    connect(clear, &QPushButton::clicked, this, [this] { logged("clear operator notes", [this] { clear_notes(); }); });
    column->addWidget(clear);
    column->addStretch(1);
    row->addWidget(buttons, 0);
    return band;
}

void AllDataTab::print_report() {
    logged("collect_widget_values before the service report", [] { collect_widget_values(); });
    if (g_tab_hooks.print_service_report && !g_tab_hooks.print_service_report()) {
        show_error("Print Report", "Could not create the service report PDF.\nSee vesperline.log for details.", root_);
    }
}

void AllDataTab::clear_notes() {
    notes_->clear();
    notes_->document()->setModified(false);
    G_OperatorNotes.set("");
    schedule_param_save(root_, true);
}

QWidget* AllDataTab::build_live_band(QWidget* parent) {
    QGroupBox* band = labelled_panel(parent, "Live data");
    band->setObjectName("all_data_live");
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(6, 6, 6, 6);
    splitter_ = new QSplitter(Qt::Horizontal, band);
    splitter_->setObjectName("all_data_divider");
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_);

    QGroupBox* fields = labelled_panel(splitter_, "Live raw data fields");
    fields->setObjectName("all_data_fields_panel");
    auto* fields_holder = new QWidget(fields);
    auto* fields_layout = new QVBoxLayout(fields);
    fields_layout->setContentsMargins(4, 4, 4, 4);
    fields_layout->addWidget(fields_holder);
    build_grid(vertical_horizontal_scroll_area(fields_holder));

    QGroupBox* wits = labelled_panel(splitter_, "WITS channels");
    wits->setObjectName("all_data_wits_panel");
    auto* wits_layout = new QVBoxLayout(wits);
    wits_layout->setContentsMargins(4, 4, 4, 4);
    auto* wits_holder = new QWidget(wits);
    wits_layout->addWidget(wits_holder);
    wits_ = build_light_blue_scrolled_text(wits_holder);
    wits_->setObjectName("all_data_wits");
    wits_->setAccessibleName("WITS channels");
    wits_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Courier New"), 9);
    font.setStyleHint(QFont::Monospace);
    wits_->setFont(font);
    wits_->setReadOnly(true);

    splitter_->addWidget(fields);
    splitter_->addWidget(wits);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    QTimer::singleShot(0, this, [this] { place_divider(); });
    return band;
}

void AllDataTab::place_divider() {
    const int width = splitter_->width();
    if (width <= 1 || !splitter_->isVisible()) {
        // Not laid out yet (the tab has not been shown): try again shortly.
        QTimer::singleShot(50, this, [this] { place_divider(); });
        return;
    }
    const int left = width * 58 / 100;
    splitter_->setSizes({left, std::max(1, width - left - splitter_->handleWidth())});
}

void AllDataTab::build_grid(QWidget* content) {
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const QFont name_font = ui_font(9, true);
    const QFont value_font = ui_font(10, true);
    // Every cell is as wide as the widest name, and at least 16 characters, so the five columns
    // line up however long a name is.
    int name_width = QFontMetrics(name_font).horizontalAdvance(QLatin1Char('0')) * ALL_DATA_CELL_LABEL_WIDTH;
    for (const LiveFieldSpec& spec : all_data_live_fields()) {
        name_width = std::max(name_width, QFontMetrics(name_font).horizontalAdvance(to_qstring(spec.label)));
    }
    const int value_width = QFontMetrics(value_font).horizontalAdvance(QLatin1Char('0')) * ALL_DATA_CELL_LABEL_WIDTH;

    int first_cell_row = 0;
    int in_group = 0;
    std::optional<LiveGroup> group;
    for (const LiveFieldSpec& spec : all_data_live_fields()) {
        if (spec.group != group) {
            const int heading_row =
                group ? first_cell_row + (in_group + ALL_DATA_GRID_COLUMNS - 1) / ALL_DATA_GRID_COLUMNS : 0;
            auto* heading = plain_label(content, to_qstring(all_data_group_heading(spec.group)));
            heading->setFont(ui_font(10, true));
            heading->setStyleSheet(
                QString("QLabel { color: #00bfff; background: transparent; padding: %1px 0px 4px 4px; }")
                    .arg(heading_row == 0 ? 2 : 10));
            grid->addWidget(heading, heading_row, 0, 1, ALL_DATA_GRID_COLUMNS, Qt::AlignLeft);
            group = spec.group;
            first_cell_row = heading_row + 1;
            in_group = 0;
        }
        auto* cell = new QFrame(content);
        // A selector cannot hold the key's colon.
        cell->setObjectName(to_qstring(all_data_storage_key(spec)).replace(':', '_') + "_cell");
        cell->setAttribute(Qt::WA_StyledBackground, true);
        cell->setStyleSheet(QString("QFrame#%1 { background-color: %2; border: 1px solid #d0d0d0; }")
                                .arg(cell->objectName(), to_qstring(G_UI_BG_CHART)));
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(4, 3, 4, 3);
        stack->setSpacing(0);
        const std::string key = all_data_storage_key(spec);
        auto* name = plain_label(cell, to_qstring(spec.label));
        name->setObjectName(to_qstring(key) + "_name");
        name->setFont(name_font);
        name->setMinimumWidth(name_width);
        name->setStyleSheet(QString("QLabel { background-color: %1; color: %2; }")
                                .arg(to_qstring(G_UI_BG_CHART), to_qstring(spec.label_colour)));
        auto* value = plain_label(cell, to_qstring(ALL_DATA_EMPTY_VALUE));
        value->setObjectName(to_qstring(key));
        value->setAccessibleName(to_qstring(spec.label));
        value->setFont(value_font);
        value->setMinimumWidth(value_width);
        value->setStyleSheet(label_sheet(spec.value_colour, {}));
        stack->addWidget(name);
        stack->addWidget(value);
        grid->addWidget(cell, first_cell_row + in_group / ALL_DATA_GRID_COLUMNS, in_group % ALL_DATA_GRID_COLUMNS,
                        Qt::AlignLeft | Qt::AlignTop);
        cells_.emplace(key, Cell{value, std::nullopt});
        ++in_group;
    }
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
}

void AllDataTab::refresh_fields() {
    const LiveDataSnapshot snapshot = get_snapshot();
    LiveSources sources{get_merged_display_row(), snapshot.sensor_row};
    for (const LiveFieldSpec& spec : all_data_live_fields()) {
        const auto it = cells_.find(all_data_storage_key(spec));
        if (it == cells_.end()) {
            continue;
        }
        Cell& cell = it->second;
        logged("All Data value", [&] {
            AllDataShown shown = all_data_shown_value(spec, spec.read(sources), sources.row);
            // The colour and ring follow the rule even when the text stays (the set point of the
            // column temperature can change under an unchanged value).
            if (cell.shown == shown) {
                return;
            }
            cell.value->setText(to_qstring(shown.text));
            cell.value->setStyleSheet(label_sheet(shown.colour, shown.ring));
            cell.value->setProperty("vlColour", to_qstring(shown.colour));
            cell.value->setProperty("vlRing", to_qstring(shown.ring));
            cell.shown = std::move(shown);
        });
    }
    const std::string wits = all_data_wits_text(snapshot.wits_channels);
    if (wits_shown_ != wits) {
        logged("All Data WITS text", [&] {
            wits_->setReadOnly(false);
            wits_->clear();
            QTextCharFormat format;
            format.setForeground(ui_colour("#6699ff"));
            QTextCursor cursor(wits_->document());
            cursor.insertText(to_qstring(wits), format);
            wits_->setReadOnly(true);
            wits_shown_ = wits;
        });
    }
}

QLabel* AllDataTab::value_label(std::string_view storage_key) const {
    const auto it = cells_.find(storage_key);
    return it == cells_.end() ? nullptr : it->second.value;
}

QString AllDataTab::wits_text() const {
    return wits_->toPlainText();
}

void set_all_data_tab_hooks(AllDataTabHooks hooks) {
    g_tab_hooks = std::move(hooks);
}

AllDataTab* build_all_data_tab(QWidget* frame, QWidget* main_window) {
    return new AllDataTab(frame, main_window);
}

}  // namespace vl
