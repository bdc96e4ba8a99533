#pragma once
// The USER CONTROL gate over the Instrument tab's widgets: the tab registers the controls it
// gates once, and every change of the lock (VL_UserControl) enables or disables them together:
// calibration buttons red when open, the other gated buttons in the primary colour (white on the
// blue help button), everything muted and dead when locked; the calibration group's title and the
// status label say which. The code entry itself is never disabled; Return or leaving it commits it.
//
// UI thread only.

#include <QPointer>

#include <string>
#include <string_view>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vl {

/// What the gate covers.
struct UserControlGate {
    QGroupBox* calibration_frame = nullptr;
    /// Red when enabled (RAW SERVER among them only with -rawserver).
    std::vector<QPushButton*> calibration_buttons;
    std::vector<QPushButton*> other_buttons;
    std::vector<QWidget*> entries;
    QLineEdit* code_entry = nullptr;
    QLabel* status_label = nullptr;
};

/// A button's colours: the gate keeps them and changes only the text colour.
struct ButtonLook {
    std::string background;
    std::string active_background;
    std::string foreground;
    std::string active_foreground;
    std::string disabled_foreground;
    bool sunken = false;
};
/// Puts the look on a button through a style sheet of its own and remembers its colours.
void apply_button_look(QPushButton* button, const ButtonLook& look);
/// The look a button was last given (its default look when none).
ButtonLook button_look(const QPushButton* button);

/// Fills the registry (replacing an earlier one), binds the code entry's Return and focus-out to
/// the commit, installs the lock's display hook and applies the start state (locked, or open with
/// "--unlock" when started with the switch).
void register_calibration_controls(const UserControlGate& gate);

/// Shows `unlocked` on every registered control and `entry_text` in the code entry; slot 20 of
/// G_GCkBx is set to 0 without a save. The lock's display hook.
void show_user_control_state(bool unlocked, std::string_view entry_text);

/// Locks as the program closes (source "shutdown") and empties the code entry.
void force_lock_calibration_controls();

/// Forgets the registry and the hook (tests, and a tab that goes).
void clear_calibration_controls();

}  // namespace vl
