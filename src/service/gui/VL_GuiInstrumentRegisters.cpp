#include "service/gui/VL_GuiInstrumentRegisters.h"

#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiScroll.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <string>

namespace vl {

namespace {

QPointer<QWidget> g_dialog;

}  // namespace

QWidget* show_vl_registers_dialog(QWidget* parent) {
    const std::filesystem::path file = get_vl_registers_file_path();
    const QString shown_path = QString::fromStdString(path_to_utf8(file));
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        show_error("What Are Registers", QString("Register help file not found:\n%1").arg(shown_path), parent);
        return nullptr;
    }
    std::string bytes;
    if (!read_file_bytes(file, bytes)) {
        log_error("Could not read register help file " + path_to_utf8(file));
        show_error("What Are Registers", QString("Could not read register help file:\n%1").arg(shown_path), parent);
        return nullptr;
    }
    if (g_dialog) {
        g_dialog->raise();
        g_dialog->activateWindow();
        return g_dialog;
    }
    auto* window = new QWidget(parent != nullptr ? parent : main_root(), Qt::Window);
    window->setObjectName("vl_registers_dialog");
    window->setWindowTitle("What Are Registers");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setMinimumSize(500, 240);
    window->resize(REGISTERS_DIALOG_WIDTH, REGISTERS_DIALOG_HEIGHT);
    window->setAttribute(Qt::WA_StyledBackground, true);
    window->setStyleSheet(
        QString("QWidget#vl_registers_dialog { background-color: %1; }").arg(to_qstring(G_UI_BG_PANEL)));
    apply_window_icon(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* holder = new QWidget(window);
    layout->addWidget(holder, 1);
    QPlainTextEdit* text = build_light_blue_scrolled_text(holder);
    text->setObjectName("vl_registers_text");
    text->setAccessibleName("Register help");
    text->setFont(mono_font(10));
    text->setWordWrapMode(QTextOption::WordWrap);
    text->setPlainText(to_qstring(file_text_from_bytes(bytes)));
    text->setReadOnly(true);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(action_button(window, "Close", "vl_registers_close", [window] { window->close(); }));
    layout->addLayout(row);
    g_dialog = window;
    present_centered_toplevel(window, parent);
    return window;
}

}  // namespace vl
