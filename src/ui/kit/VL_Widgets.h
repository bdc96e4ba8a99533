#pragma once
// The common widgets of every tab, one line each: a check box or radio button bound to a bank
// slot, an entry or text view registered under its settings key, a labelled panel, an action
// button whose failures are logged, a label that shows its text as it stands. Each gets an
// object name (to be found by tests and by the views) and an accessible name. UI thread only.

#include "ui/kit/VL_Bound.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include <functional>
#include <string_view>

namespace vl {

/// A check box that shows and sets `slot` of `bank`: checked while the slot holds `on_value`,
/// setting `on_value` or `off_value` when clicked. Named "<bank>_<slot>" ("G_GCkBx_80").
/// `options` colour it (the dark panel's when none are given).
QCheckBox* bound_checkbox(QWidget* parent, Bank& bank, int slot, const QString& label, int on_value = 1,
                          int off_value = 0, const CheckbuttonOptions& options = checkbutton_options());

/// A radio button that sets `slot` of `bank` to `value` and is checked while it holds it. Named
/// "<bank>_<slot>_<value>".
QRadioButton* bound_radio(QWidget* parent, Bank& bank, int slot, int value, const QString& label,
                          const CheckbuttonOptions& options = checkbutton_options());

/// An entry holding the setting of `key`, registered so that its text reaches its global before
/// every save, and saving the settings when it loses the focus. Named after the key.
QLineEdit* registered_entry(QWidget* parent, std::string_view key, const QString& text, const QString& accessible_name,
                            bool save_on_focus_out = true);

/// The multi-line view of a setting (`alarm_message`, `operator_notes`), registered likewise.
QPlainTextEdit* registered_text(QWidget* parent, std::string_view key, const QString& text,
                                const QString& accessible_name, bool save_on_focus_out = true);

/// A labelled section frame (style Vesperline.TLabelframe); fill it with a layout of its own.
QGroupBox* labelled_panel(QWidget* parent, const QString& title);

/// A button of style Vesperline.Action.TButton; `on_click` runs with its failures logged.
QPushButton* action_button(QWidget* parent, const QString& text, std::string_view object_name,
                           std::function<void()> on_click);

/// A label that shows `text` as it stands (no rich text, no mnemonic), of a named style when
/// one is given.
QLabel* plain_label(QWidget* parent, const QString& text, std::string_view style = {});

}  // namespace vl
