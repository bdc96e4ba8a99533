#pragma once
// The log file `vesperline.log`: one record per line, "YYYY-MM-DD HH:MM:SS.mmm LEVEL module -
// function: message", where the module is the writing source file's name without its ending
// and the function the writing function's name. Every thread logs; records never interleave.

#include <exception>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

namespace vl {

enum class LogLevel { Info, Warning, Error, Critical };

/// Writes one record (records below INFO do not exist; records before the log is open are dropped).
void log_record(LogLevel level, std::string_view message, const std::source_location& where);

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
void log_exception(std::string_view context, std::exception_ptr failure = std::current_exception(),
                   const std::source_location& where = std::source_location::current());

/// The type name and text of a failure, for reports ("std::runtime_error", "disk full").
std::string exception_type_name(const std::exception_ptr& failure);
std::string exception_text(const std::exception_ptr& failure);

/// Opens the log file for appending; records from here on are written and flushed one by one.
void open_log_file(const std::filesystem::path& path);

/// The record layout, without the line end (exposed for tests).
std::string format_log_record(LogLevel level, std::string_view module, std::string_view function,
                              std::string_view message);

/// "VL_Main" from ".../src/core/VL_Main.cpp"; "foo" from "void vl::Bar::foo(int)".
std::string_view module_name_of(std::string_view file_name);
std::string_view function_name_of(std::string_view pretty_function);

}  // namespace vl
