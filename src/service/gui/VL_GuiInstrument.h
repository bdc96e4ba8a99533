#pragma once
// The Instrument tab: on the left the console terminal with the Command entry, on the right, in a
// scrolling column, the USER CONTROL code entry, the register and depth commands with the unit
// serial, and the calibration and set-up buttons. Every service control is gated by USER CONTROL;
// UPDATE SOFTWARE and the code entry are not.
//
// Each button has a sender here that turns the tab's entries into one command for the unit. The
// remote commands start the module set-up and the firmware upload through the same senders,
// without the questions.
//
// UI thread only; the two display refreshes may be called from any thread and only post.

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <string_view>

class QTabWidget;
class QWidget;

namespace vl {

/// The entries the senders read (set by the tab builder).
inline QPointer<QLineEdit> G_ReadRegNumEnt;
inline QPointer<QLineEdit> G_SetRegNumEnt;
inline QPointer<QLineEdit> G_SetRegValEnt;
inline QPointer<QLineEdit> G_SetDepthEnt;
inline QPointer<QLineEdit> G_SetJobNoEnt;
/// The unit serial, always read-only.
inline QPointer<QLineEdit> G_InstrumentSerialEnt;

/// The register grid has five columns from this width on, three below it.
inline constexpr int REG_GRID_FIVE_COL_WIDTH = 520;

/// Builds the tab in `page`. `notebook` is the main notebook (for the update blink; may be null);
/// `debug_action` shows or hides the console window (the DEBUG button; disabled without one).
void build_instrument_tab(QWidget* page, QTabWidget* notebook, const std::function<void()>& debug_action);

// --- Senders ------------------------------------------------------------------------------------

/// "readreg {}" with the register entry ("0" when empty); the entry returns to "0" once sent.
bool send_readreg();
/// "setreg {} {}" with the register and value entries.
bool send_setreg();
/// "setdepth {}" with the depth entry, which must read as a number.
bool send_setdepth();
/// "ver".
bool send_version();
/// "setjobnum {} set" with the job entry; the job number is kept and saved.
bool send_set_jobno();
/// "shutdown".
bool send_shutdown();
/// "calibrate vac", "calibrate flow", "calibrate cg", each after its question.
bool send_zero_prs_sensors();
bool send_calibrate_flow();
bool send_calibrate_cg();
/// The module set-up after its question (none with `skip_confirm`).
void send_oem_setup(bool skip_confirm = false);
/// The firmware upload after its two questions (the program file without them); while a transfer
/// runs, its cancel.
void send_upload_firmware(bool skip_confirm = false);

// --- Serial and job displays -----------------------------------------------------------------------

/// Shows the unit serial now (tab build).
void populate_instrument_serial_display();
/// The same, posted to the UI thread (after a new serial was saved). Any thread.
void refresh_instrument_serial_display();
/// The job entry's one start-up fill, when it is empty and a job number is known.
void populate_instrument_job_display();
/// Overwrites the job entry with the job number, posted to the UI thread. Any thread.
void refresh_instrument_job_display_from_packet();

/// The tab's layout of the register grid now: true for five columns.
bool instrument_reg_grid_wide();

/// Forgets the tab's module state (tests, between builds).
void reset_instrument_tab_state();

}  // namespace vl
