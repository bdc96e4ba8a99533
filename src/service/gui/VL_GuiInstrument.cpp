#include "service/gui/VL_GuiInstrument.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_FirmwareUpload.h"
#include "service/VL_Instrument.h"
#include "service/gui/VL_GuiCorvaneServer.h"
#include "service/gui/VL_GuiInstrumentRegisters.h"
#include "service/gui/VL_GuiInstrumentTerminal.h"
#include "service/gui/VL_GuiInstrumentUnlock.h"
#include "service/gui/VL_GuiInstrumentUpdate.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_TerminalView.h"
#include "ui/kit/VL_Widgets.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace vl {

namespace {

std::string entry_text(const QLineEdit* entry) {
    return entry != nullptr ? std::string(trim(entry->text().toStdString())) : std::string();
}
std::string entry_or_zero(const QLineEdit* entry) {
    const std::string text = entry_text(entry);
    return text.empty() ? std::string("0") : text;
}

/// Sends `command` after the port test; logs "Instrument {what} sent: {command}" once taken.
bool send_logged(std::string_view what, const std::string& command) {
    if (!require_instrument_port()) {
        return false;
    }
    if (!send_instrument_command(command)) {
        return false;
    }
    log_info(fmt::format("Instrument {} sent: {}", what, command));
    return true;
}

bool ask_then_send(const char* title, const char* question, std::string_view what, const std::string& command) {
    if (!ask_yes_no(title, question)) {
        return false;
    }
    return send_logged(what, command);
}

// --- Styles ------------------------------------------------------------------------------------

ButtonLook register_button_look() {
    return ButtonLook{std::string(G_UI_BUTTON_BG),  std::string(G_UI_BUTTON_ACTIVE), std::string(G_UI_FG_PRIMARY),
                      std::string(G_UI_FG_PRIMARY), std::string(G_UI_FG_MUTED),      false};
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* name, std::function<void()> action,
                         const ButtonLook& look, int points) {
    QPushButton* button = action_button(parent, text, name, std::move(action));
    button->setAccessibleName(QString(text).replace('\n', ' '));
    button->setFont(ui_font(points));
    apply_button_look(button, look);
    return button;
}

void style_register_entry(QLineEdit* entry, const char* name, const QString& accessible) {
    entry->setObjectName(name);
    entry->setAccessibleName(accessible);
    entry->setFont(ui_font(12));
    entry->setAlignment(Qt::AlignCenter);
    entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance('0') * 8);
    entry->setStyleSheet(QString("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; }"
                                 "QLineEdit:disabled { color: %4; }")
                             .arg(to_qstring(G_UI_BG_ENTRY), to_qstring(G_UI_FG_PRIMARY), to_qstring(G_UI_BORDER),
                                  to_qstring(G_UI_FG_MUTED)));
}

/// A section with a title; its content goes into the returned widget.
QWidget* section(QWidget* parent, QVBoxLayout* column, const QString& title, const char* name,
                 QGroupBox** frame_out = nullptr) {
    QGroupBox* box = labelled_panel(parent, title);
    box->setObjectName(name);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* inner = new QWidget(box);
    layout->addWidget(inner);
    column->addWidget(box);
    if (frame_out != nullptr) {
        *frame_out = box;
    }
    return inner;
}

// --- Register grid -----------------------------------------------------------------------------

struct Cell {
    int row, column, span;
};
/// The widgets of the grid in table order, with their wide and narrow cells.
enum RegWidget {
    READREG,
    READREG_NUMBER,
    SETREG,
    SETREG_NUMBER,
    SETREG_VALUE,
    SET_DEPTH,
    DEPTH,
    VERSION,
    DEBUG,
    SET_JOB_NO,
    JOB_NUMBER,
    WHAT_ARE_REGISTERS,
    UPDATE_SOFTWARE,
    REG_WIDGET_COUNT
};
constexpr std::array<Cell, REG_WIDGET_COUNT> WIDE{{{0, 0, 1},
                                                   {0, 1, 1},
                                                   {0, 2, 1},
                                                   {0, 3, 1},
                                                   {0, 4, 1},
                                                   {1, 0, 1},
                                                   {1, 1, 1},
                                                   {1, 2, 1},
                                                   {1, 3, 2},
                                                   {2, 0, 1},
                                                   {2, 1, 1},
                                                   {2, 2, 2},
                                                   {2, 4, 1}}};
constexpr std::array<Cell, REG_WIDGET_COUNT> NARROW{{{0, 0, 1},
                                                     {0, 1, 2},
                                                     {1, 0, 1},
                                                     {1, 1, 1},
                                                     {1, 2, 1},
                                                     {2, 0, 1},
                                                     {2, 1, 2},
                                                     {3, 0, 1},
                                                     {3, 1, 2},
                                                     {4, 0, 1},
                                                     {4, 1, 2},
                                                     {5, 0, 2},
                                                     {5, 2, 1}}};

/// Re-places the grid's widgets whenever its width crosses REG_GRID_FIVE_COL_WIDTH.
class RegGrid final : public QObject {
public:
    RegGrid(QWidget* host, std::array<QWidget*, REG_WIDGET_COUNT> widgets)
        : QObject(host), host_(host), grid_(new QGridLayout(host)), widgets_(widgets) {
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(2);
        grid_->setVerticalSpacing(4);
        host->installEventFilter(this);
        apply(true);  // a first placement, corrected once the width is known
        QTimer::singleShot(0, this, [this] { relayout(); });
    }
    bool wide() const { return wide_.value_or(true); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize) {
            relayout();
        }
        return false;
    }

private:
    void relayout() {
        const int width = host_->width();
        if (width <= 1) {
            QTimer::singleShot(50, this, [this] { relayout(); });
            return;
        }
        const bool wide = width >= REG_GRID_FIVE_COL_WIDTH;
        if (busy_ || (chosen_ && wide_ == wide)) {
            return;
        }
        busy_ = true;
        chosen_ = true;
        apply(wide);
        busy_ = false;
    }

    void apply(bool wide) {
        wide_ = wide;
        for (QWidget* w : widgets_) {
            grid_->removeWidget(w);
        }
        for (int c = 0; c < 5; ++c) {
            grid_->setColumnStretch(c, 0);
            grid_->setColumnMinimumWidth(c, 0);
        }
        for (int r = 0; r < 8; ++r) {
            grid_->setRowStretch(r, 0);
        }
        const auto& cells = wide ? WIDE : NARROW;
        for (int i = 0; i < REG_WIDGET_COUNT; ++i) {
            grid_->addWidget(widgets_[i], cells[i].row, cells[i].column, 1, cells[i].span);
        }
        const int columns = wide ? 5 : 3;
        const int share = std::max(0, (host_->width() - 2 * (columns - 1)) / columns);
        for (int c = 0; c < columns; ++c) {
            grid_->setColumnStretch(c, 1);
            grid_->setColumnMinimumWidth(c, std::min(share, 40));
        }
    }

    QWidget* host_;
    QGridLayout* grid_;
    std::array<QWidget*, REG_WIDGET_COUNT> widgets_;
    std::optional<bool> wide_;
    bool chosen_ = false;
    bool busy_ = false;
};

QPointer<RegGrid> g_reg_grid;
bool g_job_boot_display_done = false;

struct CalibrationButton {
    const char* label;
    const char* name;
    std::function<void()> send;
};

void apply_job_display(bool boot_fill) {
    logged("_apply_instrument_job_display failed", [boot_fill] {
        const std::string job = G_JobNumber.get();
        if (!G_SetJobNoEnt || job.empty()) {
            return;
        }
        if (boot_fill && !G_SetJobNoEnt->text().isEmpty()) {
            return;
        }
        G_SetJobNoEnt->setText(to_qstring(job));
        G_SetJobNoEnt->setEnabled(G_UnlockSystemFunctions.get());
    });
}

void apply_serial_display() {
    logged("_apply_instrument_serial_display failed", [] {
        if (!G_InstrumentSerialEnt) {
            return;
        }
        G_InstrumentSerialEnt->setEnabled(true);
        G_InstrumentSerialEnt->setText(to_qstring(known_unit_serial_display(G_UnitSerialNum.get())));
        G_InstrumentSerialEnt->setEnabled(false);
    });
}

}  // namespace

// --- Senders ---------------------------------------------------------------------------------------

bool send_readreg() {
    const std::string command = fmt::format("readreg {}", entry_or_zero(G_ReadRegNumEnt));
    if (!send_logged("READREG", command)) {
        return false;
    }
    if (G_ReadRegNumEnt) {
        G_ReadRegNumEnt->setText("0");
    }
    return true;
}

bool send_setreg() {
    const std::string command =
        fmt::format("setreg {} {}", entry_or_zero(G_SetRegNumEnt), entry_or_zero(G_SetRegValEnt));
    if (!send_logged("SETREG", command)) {
        return false;
    }
    for (QLineEdit* entry : {G_SetRegNumEnt.data(), G_SetRegValEnt.data()}) {
        if (entry != nullptr) {
            entry->setText("0");
        }
    }
    return true;
}

bool send_setdepth() {
    if (!require_instrument_port()) {
        return false;
    }
    const std::string depth = entry_or_zero(G_SetDepthEnt);
    if (!parse_finite(depth)) {
        write("warning", "SET DEPTH: enter a numeric depth.");
        return false;
    }
    if (!send_logged("SET DEPTH", fmt::format("setdepth {}", depth))) {
        return false;
    }
    if (G_SetDepthEnt) {
        G_SetDepthEnt->setText("0");
    }
    return true;
}

bool send_version() {
    return send_logged("VERSION?", "ver");
}

bool send_set_jobno() {
    if (!require_instrument_port()) {
        return false;
    }
    const std::string job = entry_text(G_SetJobNoEnt);
    if (job.empty()) {
        write("warning", "SET JOB NO: enter a job number.");
        return false;
    }
    if (!send_logged("SET JOB NO", fmt::format("setjobnum {} set", job))) {
        return false;
    }
    G_JobNumber.set(job);
    logged("save G_JobNumber after SET JOB NO", [] {
        if (!save_param()) {
            throw std::runtime_error("save_param failed");
        }
    });
    return true;
}

bool send_shutdown() {
    return send_logged("SHUTDOWN", "shutdown");
}

bool send_zero_prs_sensors() {
    return ask_then_send("ZERO PRS SENSORS",
                         "In order to successfully reset the pressure sensor zeros, the Vesperline has to be in "
                         "shutdown mode for more than 10 minutes first.",
                         "ZERO PRS SENSORS", "calibrate vac");
}

bool send_calibrate_flow() {
    return ask_then_send("CALIBRATE FLOW",
                         "In order to set the flow rate, you must first have a flowmeter attached to the inlet and "
                         "adjust the flow knob.",
                         "CALIBRATE FLOW", "calibrate flow");
}

bool send_calibrate_cg() {
    return ask_then_send("CALIBRATE CG",
                         "In order to calibrate the Chromatograph, a recirculation bag must be attached with fresh "
                         "calibration gas and the chromatograph temperature already tuned.",
                         "CALIBRATE CG", "calibrate cg");
}

void send_oem_setup(bool skip_confirm) {
    if (!skip_confirm && !ask_yes_no("OEM SETUP",
                                     "OEM Setup will set the Vesperline up to factory settings and zeros.  For this "
                                     "to be successful the Vesperline has to be drawing in fresh air for 10-15 "
                                     "minutes before hand.")) {
        return;
    }
    start_oem_setup();
}

void send_upload_firmware(bool skip_confirm) {
    if (G_YModemMode.get() == 1) {
        request_ymodem_cancel();
        return;
    }
    FirmwareKind kind = FirmwareKind::Program;
    if (!skip_confirm) {
        const auto choice = ask_yes_no_cancel("UPLOAD FIRMWARE — firmware type",
                                              "Choose which firmware to upload:\n\nYes = PROG program code "
                                              "(TQ_PGM.BIN)\nNo = KTX module code (KTX04_A.TXT)\nCancel = abort");
        if (!choice) {
            return;
        }
        kind = *choice ? FirmwareKind::Program : FirmwareKind::Module;
        const QString file = to_qstring(firmware_upload_profile(kind).file_name);
        if (!ask_yes_no("UPLOAD FIRMWARE", QString("This function uploads firmware to the Vesperline instrument and "
                                                   "it has to be in the internal code and ready to receive the program "
                                                   "file.\n\nUpload file: %1")
                                               .arg(file))) {
            return;
        }
    }
    start_firmware_upload(kind);
}

// --- Displays --------------------------------------------------------------------------------------

void populate_instrument_serial_display() {
    apply_serial_display();
}

void refresh_instrument_serial_display() {
    logged("refresh_instrument_serial_display failed", [] { post_to_ui([] { apply_serial_display(); }); });
}

void populate_instrument_job_display() {
    if (g_job_boot_display_done) {
        return;
    }
    g_job_boot_display_done = true;
    apply_job_display(true);
}

void refresh_instrument_job_display_from_packet() {
    logged("refresh_instrument_job_display_from_packet failed", [] { post_to_ui([] { apply_job_display(false); }); });
}

bool instrument_reg_grid_wide() {
    return g_reg_grid ? g_reg_grid->wide() : true;
}

void reset_instrument_tab_state() {
    detach_instrument_terminal();
    clear_calibration_controls();
    reset_update_software_blink();
    g_job_boot_display_done = false;
}

// --- The tab ---------------------------------------------------------------------------------------

void build_instrument_tab(QWidget* page, QTabWidget* notebook, const std::function<void()>& debug_action) {
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(4, 4, 4, 4);
    auto* panes = new QSplitter(Qt::Horizontal, page);
    panes->setObjectName("instrument_panes");
    panes->setChildrenCollapsible(false);
    page_layout->addWidget(panes);

    // Left: the terminal and the Command entry.
    auto* left = new QWidget(panes);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(4, 4, 4, 4);
    left_layout->setSpacing(4);
    auto* caption_row = new QHBoxLayout();
    QLabel* title = plain_label(left, "Instrument terminal");
    title->setFont(ui_font(10, true));
    caption_row->addWidget(title);
    caption_row->addSpacing(10);
    QLabel* caption = plain_label(left, "RAW TCP Connection available at 127.0.0.1:7777");
    caption->setObjectName("instrument_tcp_caption");
    caption->setFont(ui_font(10));
    caption->setStyleSheet(QString("QLabel { color: #ff0000; background-color: %1; }").arg(to_qstring(G_UI_BG_PANEL)));
    caption_row->addWidget(caption);
    caption_row->addStretch(1);
    left_layout->addLayout(caption_row);
    QGroupBox* terminal_frame = labelled_panel(left, {});
    terminal_frame->setObjectName("instrument_terminal_frame");
    auto* terminal_holder_layout = new QVBoxLayout(terminal_frame);
    terminal_holder_layout->setContentsMargins(6, 6, 6, 6);
    auto* terminal_holder = new QWidget(terminal_frame);
    terminal_holder_layout->addWidget(terminal_holder);
    TerminalView* terminal = build_terminal_view(terminal_holder, 10, true, false);
    terminal->setObjectName("instrument_terminal");
    terminal->setAccessibleName("Instrument terminal");
    left_layout->addWidget(terminal_frame, 1);
    auto* command_row = new QHBoxLayout();
    command_row->addWidget(plain_label(left, "Command:"));
    auto* command_entry = new QLineEdit(left);
    command_entry->setObjectName("instrument_command_entry");
    command_entry->setAccessibleName("Command for the unit");
    command_entry->setFont(mono_font(10));
    command_entry->setEnabled(false);
    command_row->addSpacing(4);
    command_row->addWidget(command_entry, 1);
    command_row->addSpacing(4);
    left_layout->addLayout(command_row);
    attach_instrument_terminal(terminal, command_entry);
    panes->addWidget(left);

    // Right: the scrolling column of the three groups.
    auto* right = new QWidget(panes);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(4, 4, 4, 4);
    auto* scroll_holder = new QWidget(right);
    right_layout->addWidget(scroll_holder);
    QWidget* column_widget = vertical_scroll_area(scroll_holder);
    auto* column = new QVBoxLayout(column_widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    panes->addWidget(right);
    panes->setStretchFactor(0, 3);
    panes->setStretchFactor(1, 2);
    panes->setSizes({3000, 2000});  // scaled to the width the splitter gets

    // USER CONTROL.
    QWidget* user = section(column_widget, column, "User control", "instrument_user_control_group");
    auto* user_row = new QHBoxLayout(user);
    user_row->setContentsMargins(0, 0, 0, 0);
    QLabel* code_label = plain_label(user, "ENTER USER CONTROL CODE");
    code_label->setFont(ui_font(10, true));
    user_row->addWidget(code_label);
    user_row->addSpacing(8);
    auto* code_entry = new QLineEdit(user);
    code_entry->setObjectName("instrument_user_control_code");
    code_entry->setAccessibleName("USER CONTROL code");
    code_entry->setFont(ui_font(12, true));
    code_entry->setAlignment(Qt::AlignCenter);
    code_entry->setFixedWidth(code_entry->fontMetrics().horizontalAdvance('0') * 8 + 12);
    code_entry->setStyleSheet("QLineEdit { background-color: #ffffff; color: #000000; border: 1px solid #555555; }");
    user_row->addWidget(code_entry);
    user_row->addSpacing(4);
    QLabel* status = plain_label(user, "Unlocked");
    status->setObjectName("instrument_user_control_status");
    status->setAccessibleName("USER CONTROL state");
    status->setFont(ui_font(9));
    status->setStyleSheet(QString("QLabel { color: %1; background-color: %2; }")
                              .arg(to_qstring(G_UI_FG_MUTED), to_qstring(G_UI_BG_PANEL)));
    user_row->addWidget(status, 1);
    status->setMinimumWidth(status->sizeHint().width());
    status->setText("Locked");

    // Registers and depth.
    QWidget* regs = section(column_widget, column, "Registers And Depth", "instrument_registers_group");
    auto* regs_layout = new QVBoxLayout(regs);
    regs_layout->setContentsMargins(0, 0, 0, 0);
    auto* grid_host = new QWidget(regs);
    grid_host->setObjectName("instrument_reg_grid");
    regs_layout->addWidget(grid_host);

    const ButtonLook reg_look = register_button_look();
    std::array<QWidget*, REG_WIDGET_COUNT> grid_widgets{};
    // The buttons in the order of the focus chain; the entries follow them.
    const std::array<std::tuple<RegWidget, const char*, const char*, std::function<void()>>, 6> commands{{
        {READREG, "READREG", "instrument_readreg", [] { send_readreg(); }},
        {SETREG, "SETREG", "instrument_setreg", [] { send_setreg(); }},
        {SET_DEPTH, "SET DEPTH", "instrument_setdepth", [] { send_setdepth(); }},
        {VERSION, "VERSION?", "instrument_version", [] { send_version(); }},
        {DEBUG, "DEBUG", "instrument_debug",
         [debug_action] {
             if (debug_action) {
                 debug_action();
             }
         }},
        {SET_JOB_NO, "SET JOB NO", "instrument_setjobno", [] { send_set_jobno(); }},
    }};
    // The buttons the USER CONTROL lock holds; DEBUG joins them only when it has something to do.
    std::vector<QPushButton*> gated_buttons;
    QPushButton* debug = nullptr;
    for (const auto& [slot, label, name, action] : commands) {
        QPushButton* button = make_button(grid_host, label, name, action, reg_look, 10);
        grid_widgets[slot] = button;
        if (slot == DEBUG) {
            debug = button;
        } else {
            gated_buttons.push_back(button);
        }
    }
    const ButtonLook help_look{"#1a5fb4", "#3584e4", "#ffffff", "#ffffff", std::string(G_UI_FG_MUTED), false};
    auto* help = make_button(
        grid_host, "WHAT ARE REGISTERS?", "instrument_what_are_registers",
        [page] { show_vl_registers_dialog(main_root() != nullptr ? main_root() : page->window()); }, help_look, 10);
    grid_widgets[WHAT_ARE_REGISTERS] = help;
    gated_buttons.push_back(help);
    auto* update = make_button(
        grid_host, "UPDATE\nSOFTWARE", "instrument_update_software", [] { on_update_software_click(); }, reg_look, 10);
    update->setMinimumHeight(update->fontMetrics().lineSpacing() * 2 + 10);
    G_UpdateSoftwareBtn = update;
    grid_widgets[UPDATE_SOFTWARE] = update;

    // The entries, each kept in the handle its command reads.
    const std::array<std::tuple<RegWidget, const char*, const char*, const char*, QPointer<QLineEdit>*>, 5> entries{{
        {READREG_NUMBER, "G_ReadRegNumEnt", "READREG register number", "0", &G_ReadRegNumEnt},
        {SETREG_NUMBER, "G_SetRegNumEnt", "SETREG register number", "0", &G_SetRegNumEnt},
        {SETREG_VALUE, "G_SetRegValEnt", "SETREG value", "0", &G_SetRegValEnt},
        {DEPTH, "G_SetDepthEnt", "Depth", "0", &G_SetDepthEnt},
        {JOB_NUMBER, "G_SetJobNoEnt", "Job number", "", &G_SetJobNoEnt},
    }};
    for (const auto& [slot, name, accessible, text, handle] : entries) {
        auto* entry = new QLineEdit(QString(text), grid_host);
        style_register_entry(entry, name, accessible);
        *handle = entry;
        grid_widgets[slot] = entry;
    }
    g_reg_grid = new RegGrid(grid_host, grid_widgets);
    populate_instrument_job_display();

    QLabel* serial_label = plain_label(regs, "Vesperline Serial Number:");
    regs_layout->addSpacing(8);
    regs_layout->addWidget(serial_label);
    auto* serial_entry = new QLineEdit(regs);
    serial_entry->setObjectName("G_InstrumentSerialEnt");
    serial_entry->setAccessibleName("Vesperline serial number");
    serial_entry->setFont(ui_font(12, true));
    serial_entry->setAlignment(Qt::AlignCenter);
    serial_entry->setStyleSheet(
        "QLineEdit, QLineEdit:disabled { background-color: #ffffff; color: #000000; "
        "border: 1px solid #555555; }");
    serial_entry->setEnabled(false);
    regs_layout->addWidget(serial_entry);
    G_InstrumentSerialEnt = serial_entry;
    populate_instrument_serial_display();

    wire_instrument_tab_update_blink(notebook, page);

    // Calibration and set-up.
    QGroupBox* calibration_frame = nullptr;
    QWidget* calibration =
        section(column_widget, column, "Calibration (locked)", "instrument_calibration_frame", &calibration_frame);
    auto* cal_grid = new QGridLayout(calibration);
    cal_grid->setContentsMargins(0, 0, 0, 0);
    cal_grid->setSpacing(0);
    const std::array<CalibrationButton, 6> calibration_table{{
        {"OEM\nSETUP", "instrument_oem_setup", [] { send_oem_setup(); }},
        {"ZERO PRS\nSENSORS", "instrument_zero_prs_sensors", [] { send_zero_prs_sensors(); }},
        {"CALIBRATE\nFLOW", "instrument_calibrate_flow", [] { send_calibrate_flow(); }},
        {"CALIBRATE\nCG", "instrument_calibrate_cg", [] { send_calibrate_cg(); }},
        {"UPLOAD\nFIRMWARE", "instrument_upload_firmware", [] { send_upload_firmware(); }},
        {"SHUT\nDOWN", "instrument_shut_down", [] { send_shutdown(); }},
    }};
    ButtonLook cal_look{std::string(G_UI_BUTTON_BG),  std::string(G_UI_BUTTON_ACTIVE), std::string(G_UI_FG_MUTED),
                        std::string(G_UI_FG_PRIMARY), std::string(G_UI_FG_MUTED),      false};
    std::vector<QPushButton*> calibration_buttons;
    auto place = [&](QPushButton* button, int index) {
        button->setEnabled(false);
        button->setMinimumHeight(button->fontMetrics().lineSpacing() * 2 + 10);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* cell = new QWidget(calibration);
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(1, 2, 1, 2);
        cell_layout->addWidget(button);
        cal_grid->addWidget(cell, index / 3, index % 3);
    };
    for (std::size_t i = 0; i < calibration_table.size(); ++i) {
        const CalibrationButton& entry = calibration_table[i];
        QPushButton* button = make_button(calibration, entry.label, entry.name, entry.send, cal_look, 9);
        place(button, static_cast<int>(i));
        calibration_buttons.push_back(button);
    }
    QPushButton* raw_server = make_button(
        calibration, "RAW\nSERVER", "instrument_raw_server",
        [page] { open_corvane_server_terminal(main_root() != nullptr ? main_root() : page->window()); }, cal_look, 9);
    place(raw_server, 6);
    if (G_RawServerButtonEnabled.get()) {
        calibration_buttons.push_back(raw_server);
    }
    for (int c = 0; c < 3; ++c) {
        cal_grid->setColumnStretch(c, 1);
    }
    for (int r = 0; r < 3; ++r) {
        cal_grid->setRowStretch(r, 1);
    }
    column->addStretch(1);
    // The column scrolls only vertically: the pane never gets narrower than its widest row.
    right->setMinimumWidth(column_widget->minimumSizeHint().width() + 32);

    UserControlGate gate;
    gate.calibration_frame = calibration_frame;
    gate.calibration_buttons = calibration_buttons;
    gate.other_buttons = std::move(gated_buttons);
    if (debug_action) {
        gate.other_buttons.push_back(debug);
    } else {
        debug->setEnabled(false);
    }
    gate.entries = {command_entry,         G_ReadRegNumEnt.data(), G_SetRegNumEnt.data(),
                    G_SetRegValEnt.data(), G_SetDepthEnt.data(),   G_SetJobNoEnt.data()};
    gate.code_entry = code_entry;
    gate.status_label = status;
    register_calibration_controls(gate);
}

}  // namespace vl
