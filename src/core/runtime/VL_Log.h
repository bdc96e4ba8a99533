#pragma once
// The log file `vesperline.log`: one record per line, "YYYY-MM-DD HH:MM:SS.mmm LEVEL module -
// function: message", where the module is the writing source file's name without its ending
// and the function the writing function's name. Every thread logs; records never interleave.
//
// The file is kept within 4 MiB by cutting off its oldest lines, gets a start-up banner and one
// shutdown banner per process, and receives the crash reports: an uncaught failure on any thread
// or a fatal fault of the process is written here with the stack of every thread.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vl {

/// The log file is cut to its newest whole lines within this many bytes.
inline constexpr std::int64_t LOG_MAX_BYTES = 4194304;
/// A cut made while records are written keeps this much less, so that the next cut comes only
/// after this many bytes of records, not at the very next record.
inline constexpr std::int64_t LOG_TRIM_HEADROOM_BYTES = 524288;
/// The piece of the log that a trim holds in memory at once.
inline constexpr std::size_t LOG_TRIM_BUFFER_BYTES = 65536;
/// Width of the "=" rule of the start-up and shutdown banners, and of the crash report.
inline constexpr std::size_t LOG_BANNER_WIDTH = 56;
inline constexpr std::size_t CRASH_REPORT_BANNER_WIDTH = 72;

enum class LogLevel { Debug, Info, Warning, Error, Critical };

/// Records below this level are dropped.
inline constexpr LogLevel LOG_LEVEL_THRESHOLD = LogLevel::Info;

/// Writes one record (records below the threshold and records before the log is open are dropped).
void log_record(LogLevel level, std::string_view message, const std::source_location& where);

/// A DEBUG record, for the detail of every packet: below the threshold, so it never reaches the file.
inline void log_debug(std::string_view message, const std::source_location& where = std::source_location::current()) {
    log_record(LogLevel::Debug, message, where);
}

inline void log_info(std::string_view message, const std::source_location& where = std::source_location::current()) {
    log_record(LogLevel::Info, message, where);
}
inline void log_warning(std::string_view message, const std::source_location& where = std::source_location::current()) {
    log_record(LogLevel::Warning, message, where);
}
inline void log_error(std::string_view message, const std::source_location& where = std::source_location::current()) {
    log_record(LogLevel::Error, message, where);
}
inline void log_critical(std::string_view message,
                         const std::source_location& where = std::source_location::current()) {
    log_record(LogLevel::Critical, message, where);
}

/// One ERROR record: the context, and when a failure is given (by default the one being handled),
/// ": ", its text, a line break and its type.
void log_exception(std::string_view context, const std::exception_ptr& failure = std::current_exception(),
                   const std::source_location& where = std::source_location::current());

/// The type name and text of a failure, for reports ("std::runtime_error", "disk full").
std::string exception_type_name(const std::exception_ptr& failure);
std::string exception_text(const std::exception_ptr& failure);

/// Opens the log file for appending; records from here on are written and flushed one by one.
/// Before each record the file is kept within LOG_MAX_BYTES (see `trim_log_file_to_max_bytes`).
void open_log_file(const std::filesystem::path& path);
/// Closes the log file; later records are dropped until it is opened again.
void close_log_file();

/// Cuts the file to its newest whole lines within `limit` bytes, or to its last `limit` bytes as
/// they are when those hold no line feed to cut at. Nothing when the file is no longer than the
/// limit; a file-system error leaves it as it was.
void trim_log_file_to_max_bytes(const std::filesystem::path& path, std::int64_t limit);

/// The first step of the program, on the main thread: lists the calling thread as the main
/// thread, trims the log file, opens it, installs the crash hooks and writes the start-up banner.
/// Later calls do nothing.
void configure_logging();

/// Pushes the log's buffered bytes to the file; failures are ignored.
void flush_logging();

/// The run is ending by request (the operator's quit, or the acquisition thread on the stop flag).
void mark_clean_shutdown();
bool clean_shutdown_marked();

/// The application state for shutdown notes and crash reports: lines of "name=value". A callback
/// that throws is reported as unavailable. Empty: none.
void set_runtime_diagnostics_callback(std::function<std::string()> callback);

/// "runtime=Qt 6.4.2 (built with 6.4.2), GCC 12.2.0, C++202002".
std::string runtime_version_line();

/// The start-up banner: time, process id, runtime versions, working folder, log file.
void log_startup_note();

/// The shutdown banner with the exit code, the reason and the application state; written once per
/// process, by whichever thread asks first. True when this call wrote it.
bool log_shutdown_note(int exit_code = 0, std::string_view reason = "normal exit");
bool shutdown_note_written();

/// The crash report: reason, exit code, the failure, process and thread diagnostics, the
/// application state and, with `with_thread_stacks`, every thread's call stack. Written as one
/// CRITICAL record and on standard error; returned. Never throws.
std::string verbose_exit_log(std::string_view reason, int exit_code = 0, const std::exception_ptr& failure = nullptr,
                             bool with_thread_stacks = true);

/// Once per process (`configure_logging` calls it): the fatal-fault handler, which writes every
/// thread's stack into the log through a handle of its own; the hook for a failure escaping a
/// thread (a shutdown note with exit code 1 and a crash report; the process goes on); the hook for
/// a failure reaching std::terminate; and the console's interrupt (Ctrl+C), which ends the process
/// as an uncaught failure of the main thread does.
void install_crash_handlers();

/// The log's exit-time step, the first of the steps run when the entry sequence returns: a
/// shutdown note when none was written yet ("clean shutdown (atexit)" after a clean run; after
/// an unclean one, a note and a crash report without stacks, both with exit code 0); then flush.
void run_log_exit_step();

/// A failure escaping the main thread (caught at the top of main, or reaching std::terminate)
/// or an interrupt typed in the console: a shutdown note with exit code 1 unless one was written,
/// a crash report with every thread's stack, and the end of the process with exit code 1 at once.
/// No exit-time step runs.
[[noreturn]] void exit_on_uncaught_main_thread_failure(const std::exception_ptr& failure,
                                                       std::string_view hook = "main-thread failure hook");

/// What an interrupt typed in the console window is reported as.
class ConsoleInterrupt : public std::runtime_error {
public:
    ConsoleInterrupt() : std::runtime_error("interrupt typed in the console window (Ctrl+C)") {}
};

/// The record layout, without the line end (exposed for tests).
std::string format_log_record(LogLevel level, std::string_view module, std::string_view function,
                              std::string_view message);

/// "VL_Main" from ".../src/core/VL_Main.cpp"; "foo" from "void vl::Bar::foo(int)".
std::string_view module_name_of(std::string_view file_name);
std::string_view function_name_of(std::string_view pretty_function);

}  // namespace vl
