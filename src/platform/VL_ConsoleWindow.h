#pragma once
// The console window the program starts in. On Windows it shows the start-up log, is hidden
// once the main window is up and can be shown again by the operator; its Close button is greyed
// while the main window runs, so that closing the console cannot end the program. On other
// systems the program runs in a terminal that it does not own: only the title is set there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vl::platform {

/// Prepares standard output for coloured UTF-8 text, once at start. True when standard output
/// is an interactive console or terminal (colour codes are then wanted); otherwise nothing is
/// changed. Windows: output code page 65001, and virtual-terminal processing on the standard
/// output and error handles, each step skipped when it fails.
bool prepare_console_output();

/// Sets the console window's title. Elsewhere writes the terminal's title sequence when
/// standard output is a terminal. False when there was nothing to set it on.
bool set_console_title(const std::string& title);

/// The console window's handle as a number for log lines; 0 when the process has no console
/// window (always on other systems).
std::uintptr_t console_window_id();

enum class ConsoleIconResult { Applied, NoWindow, LoadFailed };

/// Loads an .ico file and makes it the console window's small and big icon.
ConsoleIconResult set_console_icon(const std::filesystem::path& ico_file);

/// Shows (normally) or hides the console window; false when there is none.
bool show_console_window();
bool hide_console_window();

/// Enables or greys the Close item of the console window's system menu; false when there is none.
bool set_console_close_button_enabled(bool enabled);

enum class ConsoleEvent {
    Interrupt,  // Ctrl+C or Ctrl+Break typed in the console (SIGINT)
    Closed,     // the console window was closed (SIGHUP: the terminal went away)
};

/// Calls `handler` when the operator interrupts or closes the console; replaces any handler set
/// before, and an empty one restores the system's action (the process ends). It runs on a
/// thread of the system's (Windows) or of its own, never inside a signal handler, and may take
/// its time: on Windows the process ends when it returns from Closed.
void set_console_event_handler(std::function<void(ConsoleEvent)> handler);

}  // namespace vl::platform
