#pragma once
// "What Are Registers": the register help text of DEPENDENT/VLRegisters.txt, supplied with the
// installation, in a read-only window. The file is read at every press; one window at a time.
// UI thread only.

class QWidget;

namespace vl {

inline constexpr int REGISTERS_DIALOG_WIDTH = 800;
inline constexpr int REGISTERS_DIALOG_HEIGHT = 480;

/// Shows the help (raised when already open); an error box when the file is missing or unreadable.
/// The window, or nullptr after an error.
QWidget* show_vl_registers_dialog(QWidget* parent);

}  // namespace vl
