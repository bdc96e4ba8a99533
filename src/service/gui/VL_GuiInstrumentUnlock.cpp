#include "service/gui/VL_GuiInstrumentUnlock.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_UserControl.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace vl {

namespace {

const std::string CALIBRATION_OPEN_FG = "#ff0000";
constexpr std::string_view HELP_BLUE = "#1a5fb4";
constexpr std::string_view HELP_BLUE_ACTIVE = "#3584e4";
constexpr const char* LOOK_PROPERTY = "vlButtonLook";

std::string g_primary(G_UI_FG_PRIMARY);
std::string g_muted(G_UI_FG_MUTED);
std::string g_button_bg(G_UI_BUTTON_BG);
std::string g_button_active(G_UI_BUTTON_ACTIVE);

struct Registry {
    QPointer<QGroupBox> calibration_frame;
    std::vector<QPointer<QPushButton>> calibration_buttons;
    std::vector<QPointer<QPushButton>> other_buttons;
    std::vector<QPointer<QWidget>> entries;
    QPointer<QLineEdit> code_entry;
    QPointer<QLabel> status_label;
};

Registry& registry() {
    static Registry r;
    return r;
}

/// Commits the code entry on Return (its own signal) and when the focus leaves it.
class CommitOnFocusOut final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            if (auto* entry = qobject_cast<QLineEdit*>(watched)) {
                const std::string text = entry->text().toStdString();
                logged("on_user_control_entry_commit failed", [&] { commit_user_control_entry(text); });
            }
        }
        return false;
    }
};

void set_text_colour(QPushButton* button, const std::string& foreground, const std::string& active_foreground) {
    ButtonLook look = button_look(button);
    look.foreground = foreground;
    look.active_foreground = active_foreground;
    apply_button_look(button, look);
}

}  // namespace

void apply_button_look(QPushButton* button, const ButtonLook& look) {
    if (button == nullptr) {
        return;
    }
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    button->setProperty(LOOK_PROPERTY,
                        QVariantList{q(look.background), q(look.active_background), q(look.foreground),
                                     q(look.active_foreground), q(look.disabled_foreground), look.sunken});
    const char* border = look.sunken ? "2px inset #202020" : "1px outset #6a6a6a";
    button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: %3; padding: 3px 4px; }"
                                  "QPushButton:hover, QPushButton:pressed { background-color: %4; color: %5; }"
                                  "QPushButton:disabled { background-color: %1; color: %6; }")
                              .arg(q(look.background), q(look.foreground), border, q(look.active_background),
                                   q(look.active_foreground), q(look.disabled_foreground)));
}

ButtonLook button_look(const QPushButton* button) {
    ButtonLook look{g_button_bg, g_button_active, g_primary, g_primary, g_muted, false};
    if (button == nullptr) {
        return look;
    }
    const QVariantList values = button->property(LOOK_PROPERTY).toList();
    if (values.size() != 6) {
        return look;
    }
    const auto text = [](const QVariant& v) { return v.toString().toStdString(); };
    return ButtonLook{text(values[0]), text(values[1]), text(values[2]),
                      text(values[3]), text(values[4]), values[5].toBool()};
}

void show_user_control_state(bool unlocked, std::string_view entry_text) {
    Registry& r = registry();
    if (G_GCkBx.size() > GC_INSTRUMENT_UNLOCK) {
        logged("clear USER CONTROL bank slot", [] {
            const auto scope = param_traces_suppressed();
            G_GCkBx.integer(GC_INSTRUMENT_UNLOCK).set(0);
        });
    }
    if (r.code_entry) {
        r.code_entry->setText(unlocked ? to_qstring(entry_text) : QString());
    }
    for (const auto& button : r.calibration_buttons) {
        if (button) {
            button->setEnabled(unlocked);
            if (unlocked) {
                set_text_colour(button, CALIBRATION_OPEN_FG, CALIBRATION_OPEN_FG);
            } else {
                set_text_colour(button, g_muted, g_primary);
            }
        }
    }
    for (const auto& button : r.other_buttons) {
        if (button) {
            button->setEnabled(unlocked);
            const std::string bg = button_look(button).background;
            const bool blue = bg == HELP_BLUE || bg == HELP_BLUE_ACTIVE;
            if (!unlocked) {
                set_text_colour(button, g_muted, g_primary);
            } else if (blue) {
                set_text_colour(button, "#ffffff", "#ffffff");
            } else {
                set_text_colour(button, g_primary, g_primary);
            }
        }
    }
    for (const auto& entry : r.entries) {
        if (entry) {
            entry->setEnabled(unlocked);
        }
    }
    if (r.calibration_frame) {
        r.calibration_frame->setTitle(unlocked ? "Calibration" : "Calibration (locked)");
    }
    if (r.status_label) {
        r.status_label->setText(unlocked ? "Unlocked" : "Locked");
    }
}

void register_calibration_controls(const UserControlGate& gate) {
    Registry& r = registry();
    r = Registry{};
    r.calibration_frame = gate.calibration_frame;
    for (QPushButton* b : gate.calibration_buttons) {
        r.calibration_buttons.emplace_back(b);
    }
    for (QPushButton* b : gate.other_buttons) {
        r.other_buttons.emplace_back(b);
    }
    for (QWidget* e : gate.entries) {
        r.entries.emplace_back(e);
    }
    r.code_entry = gate.code_entry;
    r.status_label = gate.status_label;
    if (QLineEdit* entry = gate.code_entry) {
        QObject::connect(entry, &QLineEdit::returnPressed, entry, [entry] {
            const std::string text = entry->text().toStdString();
            logged("on_user_control_entry_commit failed", [&] { commit_user_control_entry(text); });
        });
        entry->installEventFilter(new CommitOnFocusOut(entry));
    }
    UserControlHooks hooks;
    hooks.show_state = [](bool unlocked, std::string_view entry_text) {
        show_user_control_state(unlocked, entry_text);
    };
    set_user_control_hooks(std::move(hooks));
    apply_user_control_start_state();
}

void force_lock_calibration_controls() {
    lock_user_control_for_shutdown();
}

void clear_calibration_controls() {
    registry() = Registry{};
    set_user_control_hooks({});
}

}  // namespace vl
