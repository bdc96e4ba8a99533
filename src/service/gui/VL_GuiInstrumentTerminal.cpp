#include "service/gui/VL_GuiInstrumentTerminal.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Post.h"
#include "service/VL_Instrument.h"
#include "ui/kit/VL_TerminalView.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <memory>
#include <string>

namespace vl {

namespace {

std::unique_ptr<InstrumentTerminalPanel> g_panel;

/// Return in the Command entry: the line goes to the unit only while USER CONTROL is open.
class CommandEntryKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        auto* entry = qobject_cast<QLineEdit*>(watched);
        if (entry == nullptr || !G_UnlockSystemFunctions.get()) {
            return true;
        }
        const std::string line = entry->text().toStdString();
        entry->clear();
        logged("Instrument command entry send failed", [&] { send_command_line(line); });
        return true;
    }
};

}  // namespace

ConsoleTextMirror::ConsoleTextMirror(TerminalView* view) : view_(view) {
    // Made here on the UI thread; the writing threads only copy them.
    const QPointer<QObject> receiver(view);
    const QPointer<TerminalView> target(view);
    callback_ = std::make_shared<const ConsoleMirrorCallback>(
        [receiver, target](std::string_view style, std::string_view text) {
            if (text.empty()) {
                return;
            }
            post_to_ui(receiver, [target, style = std::string(style), text = std::string(text)] {
                if (target) {
                    target->append_styled(style, text);
                }
            });
        });
}

ConsoleTextMirror::~ConsoleTextMirror() {
    detach();
}

void ConsoleTextMirror::attach(bool seed, bool clear_first) {
    if (clear_first && view_) {
        view_->clear_text();
    }
    if (!attached_) {
        register_mirror_callback(callback_);
        attached_ = true;
    }
    if (seed && view_) {
        logged("Console text mirror seed from buffer failed",
               [this] { repopulate_terminal_from_console_buffer(view_); });
    }
}

void ConsoleTextMirror::detach() {
    if (attached_) {
        unregister_mirror_callback(callback_);
        attached_ = false;
    }
}

InstrumentTerminalPanel::InstrumentTerminalPanel(TerminalView* view, QLineEdit* command_entry)
    : view_(view), entry_(command_entry), mirror_(view) {
    if (view != nullptr) {
        configure_readonly_terminal(view, 10, true, false);
    }
    mirror_.attach(true);
    if (command_entry != nullptr) {
        command_entry->installEventFilter(new CommandEntryKeys(command_entry));
    }
}

InstrumentTerminalPanel* attach_instrument_terminal(TerminalView* view, QLineEdit* command_entry) {
    detach_instrument_terminal();
    g_panel = std::make_unique<InstrumentTerminalPanel>(view, command_entry);
    return g_panel.get();
}

void detach_instrument_terminal() {
    if (g_panel) {
        g_panel->detach();
        g_panel.reset();
    }
}

}  // namespace vl
