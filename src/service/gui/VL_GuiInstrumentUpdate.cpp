#include "service/gui/VL_GuiInstrumentUpdate.h"

#include "core/runtime/VL_Logged.h"
#include "service/VL_Instrument.h"
#include "service/VL_VersionCheck.h"
#include "service/gui/VL_GuiInstrumentUnlock.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

namespace {

struct BlinkState {
    QPointer<QTabWidget> notebook;
    QPointer<QWidget> page;
    QPointer<QTimer> timer;
    QPointer<QDialog> popup;
    bool pending = false;
    bool alert = false;
};

BlinkState& blink() {
    static BlinkState state;
    return state;
}

bool tab_selected() {
    const BlinkState& s = blink();
    return s.notebook && s.page && s.notebook->currentWidget() == s.page;
}

void show_look(bool alert) {
    if (!G_UpdateSoftwareBtn) {
        return;
    }
    ButtonLook look = button_look(G_UpdateSoftwareBtn);
    if (alert) {
        look = ButtonLook{"#b8a84a", "#c4b456", "#1a1a1a", "#1a1a1a", look.disabled_foreground, true};
    } else {
        look = ButtonLook{std::string(G_UI_BUTTON_BG),  std::string(G_UI_BUTTON_ACTIVE), std::string(G_UI_FG_PRIMARY),
                          std::string(G_UI_FG_PRIMARY), look.disabled_foreground,        false};
    }
    apply_button_look(G_UpdateSoftwareBtn, look);
}

void stop_timer() {
    BlinkState& s = blink();
    if (s.timer) {
        s.timer->stop();
    }
    s.alert = false;
}

void tick() {
    BlinkState& s = blink();
    if (!s.pending || !tab_selected()) {
        s.alert = false;
        show_look(false);
        return;
    }
    s.alert = !s.alert;
    show_look(s.alert);
    if (!s.timer && s.page) {
        s.timer = new QTimer(s.page);
        s.timer->setSingleShot(true);
        QObject::connect(s.timer, &QTimer::timeout, s.timer, [] { logged("update button blink failed", tick); });
    }
    if (s.timer) {
        s.timer->start(UPDATE_SOFTWARE_BLINK_MS);
    }
}

void start_blink_if_needed() {
    BlinkState& s = blink();
    if (!s.pending) {
        return;
    }
    if (!tab_selected()) {
        show_look(false);
        return;
    }
    if (s.timer && s.timer->isActive()) {
        return;
    }
    tick();
}

/// Runs the boot version check at the window's first Show event, then goes.
class FirstShowVersionCheck final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            logged("schedule_boot_version_check failed", [] { schedule_boot_version_check(true); });
            deleteLater();
            watched->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

void schedule_boot_version_check_when_shown(QWidget* main_window) {
    if (main_window == nullptr) {
        return;
    }
    main_window->installEventFilter(new FirstShowVersionCheck(main_window));
}

void wire_instrument_tab_update_blink(QTabWidget* notebook, QWidget* page) {
    BlinkState& s = blink();
    s.notebook = notebook;
    s.page = page;
    if (notebook == nullptr) {
        return;
    }
    QObject::connect(notebook, &QTabWidget::currentChanged, page, [](int) {
        if (tab_selected()) {
            start_blink_if_needed();
        } else {
            stop_timer();
            if (blink().pending) {
                show_look(false);
            }
        }
    });
}

void notify_update_software_available() {
    blink().pending = true;
    if (blink().page) {
        start_blink_if_needed();
    }
}

void on_update_software_click() {
    stop_timer();
    blink().pending = false;
    show_look(false);
    send_command_line("UPDATE SOFTWARE");
}

bool update_software_notice_pending() {
    return blink().pending;
}

bool update_software_blink_alert() {
    return blink().alert;
}

void show_update_popup(const std::string& published) {
    BlinkState& s = blink();
    if (s.popup) {
        s.popup->raise();
        s.popup->activateWindow();
        return;
    }
    auto* popup = new QDialog(main_root());
    popup->setObjectName("update_software_popup");
    popup->setWindowTitle("Vesperline Software Update");
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setStyleSheet("QDialog { background-color: #f0f0f0; } QLabel { color: #000000; }");
    apply_window_icon(popup);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    QLabel* message = plain_label(popup, QString("Please update to the latest version of Vesperline software %1")
                                             .arg(QString::fromStdString(published)));
    message->setFont(ui_font(10));
    message->setWordWrap(true);
    message->setMaximumWidth(420);
    layout->addWidget(message);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* ok = action_button(popup, "OK", "update_popup_ok", [popup] { popup->close(); });
    ok->setMinimumWidth(ok->fontMetrics().horizontalAdvance('0') * 10);
    row->addWidget(ok);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    s.popup = popup;
    present_centered_toplevel(popup);
    notify_update_software_available();
}

void reset_update_software_blink() {
    BlinkState& s = blink();
    if (s.timer) {
        s.timer->stop();
    }
    if (s.popup) {
        s.popup->deleteLater();
    }
    s = BlinkState{};
}

}  // namespace vl
