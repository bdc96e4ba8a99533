/*
 * Builds the common form widgets and ties them to their data. Check boxes and radio buttons work
 * both ways with a bank slot: a click writes the slot, and the slot's `changed` signal updates
 * every widget bound to it. Entries and text views are registered under their key and can ask for
 * a settings save when they lose the focus. Widgets belong to the parent passed in, and helpers
 * such as the focus filter belong to their widget.
 */
#include "ui/kit/VL_Widgets.h"

#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiParam.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <fmt/format.h>

namespace vl {

namespace {

/// Saves the settings when the widget it watches loses the focus.
class SaveOnFocusOut final : public QObject {
public:
    using QObject::QObject;
    // Passes the event on, so the widget still handles its own loss of focus. The save is given
    // the widget's top-level window, or null when the watched object is no widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            auto* widget = qobject_cast<QWidget*>(watched);
            schedule_param_save(widget != nullptr ? widget->window() : nullptr);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QCheckBox* bound_checkbox(QWidget* parent, Bank& bank, int slot, const QString& label, int on_value, int off_value,
                          const CheckbuttonOptions& options) {
    BoundInt& var = bank.integer(slot);
    // The visible label has its mnemonic marks escaped, while the accessible name keeps the plain
    // text.
    auto* box = new QCheckBox(escape_mnemonics(label), parent);
    box->setObjectName(to_qstring(fmt::format("{}_{}", bank.name(), slot)));
    box->setAccessibleName(label);
    apply_checkbutton_options(box, options);
    // Set before the connections are made, so building the box writes nothing. A slot that holds
    // neither value, say 5 with 1 and 0, shows unchecked and keeps its 5 until a click.
    box->setChecked(var.value() == on_value);
    // Each connection names both the box and the slot's variable as its ends, so it goes away when
    // either is destroyed, and the captured references are not used after that.
    QObject::connect(box, &QCheckBox::toggled, &var,
                     [&var, on_value, off_value](bool checked) { var.set(checked ? on_value : off_value); });
    // Take two boxes on one slot with on values 1 and 2, both with off value 0. Checking the
    // second sets 2, and the first then unchecks here while the slot keeps 2.
    QObject::connect(&var, &BoundVar::changed, box, [box, &var, on_value] {
        const bool checked = var.value() == on_value;
        if (box->isChecked() != checked) {
            // Following the slot is no click: boxes that share a slot (a choice of one) must not
            // write their off value over the value another box has just set.
            const QSignalBlocker quiet(box);
            box->setChecked(checked);
        }
    });
    return box;
}

QRadioButton* bound_radio(QWidget* parent, Bank& bank, int slot, int value, const QString& label,
                          const CheckbuttonOptions& options) {
    BoundInt& var = bank.integer(slot);
    auto* radio = new QRadioButton(escape_mnemonics(label), parent);
    radio->setObjectName(to_qstring(fmt::format("{}_{}_{}", bank.name(), slot, value)));
    radio->setAccessibleName(label);
    // Radio buttons of one slot stand together by their slot, not by their parent widget.
    radio->setAutoExclusive(false);
    apply_checkbutton_options(radio, options);
    radio->setChecked(var.value() == value);
    // `clicked` comes from the user and not from `setChecked`, so the update below needs no signal
    // blocker. As the button is not auto-exclusive, clicking it while checked would uncheck it;
    // `setChecked(true)` puts the mark back even though the slot's value stays the same.
    QObject::connect(radio, &QRadioButton::clicked, &var, [&var, value, radio] {
        var.set(value);
        radio->setChecked(true);
    });
    // This is what makes the group exclusive: when one button sets the slot to 2, the button for 1
    // sees a different value and clears itself.
    QObject::connect(&var, &BoundVar::changed, radio, [radio, &var, value] {
        const bool checked = var.value() == value;
        if (radio->isChecked() != checked) {
            radio->setChecked(checked);
        }
    });
    return radio;
}

QLineEdit* registered_entry(QWidget* parent, std::string_view key, const QString& text, const QString& accessible_name,
                            bool save_on_focus_out) {
    auto* entry = new QLineEdit(text, parent);
    entry->setObjectName(to_qstring(key));
    entry->setAccessibleName(accessible_name);
    register_entry_widget(key, entry);
    if (save_on_focus_out) {
        // The filter is a child of the entry and is deleted with it.
        entry->installEventFilter(new SaveOnFocusOut(entry));
    }
    return entry;
}

QPlainTextEdit* registered_text(QWidget* parent, std::string_view key, const QString& text,
                                const QString& accessible_name, bool save_on_focus_out) {
    auto* view = new QPlainTextEdit(text, parent);
    view->setObjectName(to_qstring(key));
    view->setAccessibleName(accessible_name);
    // Tab moves to the next widget instead of entering a tab character, so the keyboard can leave
    // the view and trigger the save.
    view->setTabChangesFocus(true);
    register_entry_widget(key, view);
    if (save_on_focus_out) {
        view->installEventFilter(new SaveOnFocusOut(view));
    }
    return view;
}

QGroupBox* labelled_panel(QWidget* parent, const QString& title) {
    auto* panel = new QGroupBox(escape_mnemonics(title), parent);
    panel->setAccessibleName(title);
    set_named_style(panel, "Vesperline.TLabelframe");
    return panel;
}

QPushButton* action_button(QWidget* parent, const QString& text, std::string_view object_name,
                           std::function<void()> on_click) {
    auto* button = new QPushButton(escape_mnemonics(text), parent);
    button->setObjectName(to_qstring(object_name));
    button->setAccessibleName(text);
    set_named_style(button, "Vesperline.Action.TButton");
    // Built as a string of its own, because `object_name` is a view that may end before the click.
    // For "save" the log context reads "save button failed".
    const std::string context = fmt::format("{} button failed", object_name);
    QObject::connect(button, &QPushButton::clicked, button,
                     [context, fn = std::move(on_click)] { logged(context, fn); });
    return button;
}

QLabel* plain_label(QWidget* parent, const QString& text, std::string_view style) {
    auto* label = new QLabel(parent);
    // Set before the text: the default format guesses, and would render something like "<b>" as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!style.empty()) {
        set_named_style(label, style);
    }
    return label;
}

}  // namespace vl
