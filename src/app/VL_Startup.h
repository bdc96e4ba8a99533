#pragma once
// The order in which the process comes up and goes down. Main thread; it becomes the UI thread
// once the application object exists.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

/// Applies the command-line switches (-unlock, -- unlock, -rawserver; case ignored, other
/// arguments ignored) to their flags and logs each one found.
void apply_startup_command_line_args(const std::vector<std::string>& args);

/// Returns when this is the only running copy; otherwise prints the notice and ends the process
/// with exit code 0, after the log's exit step only.
void enforce_single_instance_or_exit();

/// Folders, console, settings and the job database. The active database path, or nothing when
/// the database cannot be created or opened (reported on the console and in the log).
std::optional<std::string> bootstrap_application();

/// The ten "name=value" lines of the application state for the log's shutdown note.
std::string runtime_diagnostics_for_log();

/// Bootstrap, event loop and the shutdown after it; the process exit code.
int run_application_with_gui(int& argc, char** argv);

class MainWindow;

/// The main window built withdrawn with every tab; its close button runs the quit sequence and
/// its destruction ends the event loop. UI thread, once the application object exists.
MainWindow* build_main_window_withdrawn();

/// Waits (blocking, at most 5 s) for the acquisition thread to say that it runs, then presents
/// the window unless the stop flag is set. Without a waiter the window is presented at once.
void present_main_window_when_worker_runs(MainWindow* window,
                                          const std::function<bool(double timeout_sec)>& wait_for_worker = {});

/// The exit-time steps, in order: the log's exit step, one settings save, the serial-port release.
void run_exit_time_steps();

}  // namespace vl
