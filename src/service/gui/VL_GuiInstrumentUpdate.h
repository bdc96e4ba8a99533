#pragma once
// The UPDATE SOFTWARE button's notice that a different version is published: the boot version
// check's pop-up "Vesperline Software Update", then the button blinks every 900 ms while the
// Instrument tab is the one shown, until it is pressed. Pressing it passes "UPDATE SOFTWARE" to the
// command line, which starts the program's own update. The button is not under USER CONTROL.
//
// UI thread only.

#include <QPointer>
#include <QPushButton>

#include <string>

class QTabWidget;
class QWidget;

namespace vl {

inline constexpr int UPDATE_SOFTWARE_BLINK_MS = 900;

/// The UPDATE SOFTWARE button once the tab is built.
inline QPointer<QPushButton> G_UpdateSoftwareBtn;

/// Remembers the notebook and the tab's page and follows the page changes: the blink runs only
/// while the tab is shown. Once, by the tab builder.
void wire_instrument_tab_update_blink(QTabWidget* notebook, QWidget* page);

/// A different version is published: mark the button (the blink starts when the tab is shown).
void notify_update_software_available();

/// The button: stops the blink, forgets the notice and sends "UPDATE SOFTWARE" as a command line.
void on_update_software_click();

/// True while a notice waits; true while the button shows its alert look.
bool update_software_notice_pending();
bool update_software_blink_alert();

/// The boot version check found `published` on the service: the pop-up (raised when already
/// open), then the notice on the button.
void show_update_popup(const std::string& published);

/// Starts the boot version check (`vl-boot-version-check`) when `main_window` is first shown, that
/// is once it has been presented; nothing when there is no window.
void schedule_boot_version_check_when_shown(QWidget* main_window);

/// Forgets the notice, the timer and the wiring (tests).
void reset_update_software_blink();

}  // namespace vl
