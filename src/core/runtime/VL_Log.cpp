/*
 * Turns each message into one stamped record and appends it to a single log file, which is cut
 * back from the front when it grows past its limit. Every access to the open file goes through the
 * lock of `g_sink`, while atomic flags make set-up, the shutdown note and the fatal exit happen
 * once per process. `configure_logging` comes first: it opens the file, installs the crash hooks
 * and writes the startup banner. Failures caught by those hooks and the exit-time step end in the
 * same two outputs, a short shutdown note and a longer report that also goes to standard error.
 */
#include "core/runtime/VL_Log.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_ConsoleWindow.h"
#include "platform/VL_CrashHooks.h"
#include "platform/VL_Files.h"
#include "platform/VL_Threads.h"

#include <cxxabi.h>
#include <fmt/format.h>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace vl {

namespace {

constexpr std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warning:
            return "WARNING";
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Critical:
            return "CRITICAL";
    }
    // Reached only by a value outside the enumerators, which is then shown as INFO.
    return "INFO";
}

#if defined(_WIN32)
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// A null `file` means that records are dropped. `path` outlives a close, so reports can still name
// the log file.
struct LogSink {
    std::FILE* file = nullptr;
    std::filesystem::path path;
};

/// The file sink. Its lock covers formatting-to-disk of one record, the size check and the trim,
/// so records never interleave and the trim never runs while a record is written.
Guarded<LogSink> g_sink;

// Process-wide once-flags: set once, never cleared.
std::atomic<bool> g_configured{false};
std::atomic<bool> g_crash_hooks_installed{false};
std::atomic<bool> g_clean_shutdown{false};
// Claimed by the first caller of `log_shutdown_note`; every later call then writes nothing.
std::atomic<bool> g_shutdown_note_written{false};
std::atomic<bool> g_main_thread_exit_taken{false};

// Read with `get`, which copies the function out, so the callback runs without this lock held and
// may take locks of its own.
Guarded<std::function<std::string()>> g_diagnostics_callback;

// The ABI call returns a buffer from `malloc`, hence `std::free` as the deleter. A name it cannot
// decode is returned as it came.
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace

// Cuts the folders and everything from the first dot: `src/core/runtime/VL_Log.cpp` gives
// `VL_Log`. A name without a dot is kept whole, since `substr` accepts `npos` as the length.
std::string_view module_name_of(std::string_view file_name) {
    const auto slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        file_name.remove_prefix(slash + 1);
    }
    const auto dot = file_name.find('.');
    return file_name.substr(0, dot);
}

// Reduces a compiler's full signature to the bare name: `void vl::log_startup_note()` loses its
// parameter list, then all up to the last colon or space, leaving `log_startup_note`.
std::string_view function_name_of(std::string_view pretty) {
    // Lambdas show as "...::<lambda()>": name them by their enclosing function.
    const auto lambda = pretty.find("<lambda");
    if (lambda != std::string_view::npos) {
        pretty = pretty.substr(0, lambda);
        while (!pretty.empty() && (pretty.back() == ':' || pretty.back() == ' ')) {
            pretty.remove_suffix(1);
        }
    }
    // The parameters must go before the search for the last colon or space, or a parameter type
    // such as `std::string` would supply the name.
    const auto paren = pretty.find('(');
    if (paren != std::string_view::npos) {
        pretty = pretty.substr(0, paren);
    }
    const auto start = pretty.find_last_of(": ");
    return start == std::string_view::npos ? pretty : pretty.substr(start + 1);
}

std::string format_log_record(LogLevel level, std::string_view module, std::string_view function,
                              std::string_view message) {
    return fmt::format("{} {} {} - {}: {}", format_log_stamp(now()), level_name(level), module, function, message);
}

// Keeps at most the last `limit` bytes, starting on a whole line where possible. With 1000 bytes,
// a limit of 300 and the first line feed of the tail at offset 719, bytes 720 to 999 move to the
// front and the file is cut to 280. A limit of zero or less, a missing file or one within the
// limit changes nothing.
void trim_log_file_to_max_bytes(const std::filesystem::path& path, std::int64_t limit) {
    if (limit <= 0) {
        return;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size <= static_cast<std::uintmax_t>(limit)) {
        return;
    }
    // Rewritten in place, not moved over: the fault handler holds a handle of its own on this file.
    // The kept bytes go forward through a small buffer. Read whole, the megabytes of the tail were
    // taken from the heap of whichever thread logged at that moment and stayed resident there, one
    // more thread's heap at a time over weeks.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) {
        return;
    }
    std::vector<char> buffer(LOG_TRIM_BUFFER_BYTES);
    const auto read_at = [&](std::uintmax_t at) -> std::size_t {
        // The stream has one position for reading and writing, so each change of direction needs a
        // seek: this one before reading, `seekp` before writing.
        file.seekg(static_cast<std::streamoff>(at));
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        file.clear();  // a short read at the end is no failure
        return got;
    };
    // Start after the first line feed, unless that leaves nothing: then keep the bytes as they are.
    const std::uintmax_t tail_start = size - static_cast<std::uintmax_t>(limit);
    std::uintmax_t keep_from = tail_start;
    // The first line feed may lie beyond the first buffer, so the search goes on block by block.
    // When there is none, `keep_from` stays at the start of the tail.
    for (std::uintmax_t at = tail_start; at < size;) {
        const std::size_t got = read_at(at);
        if (got == 0) {
            return;
        }
        const auto lf = std::find(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got), '\n');
        if (lf != buffer.begin() + static_cast<std::ptrdiff_t>(got)) {
            const std::uintmax_t after = at + static_cast<std::uintmax_t>(lf - buffer.begin()) + 1;
            keep_from = after < size ? after : tail_start;
            break;
        }
        at += got;
    }
    std::uintmax_t written = 0;
    // The size was above the limit, so `keep_from` is at least 1 and `written` stays behind `at`.
    // Each block therefore lands only on bytes that have already been read or are being dropped.
    for (std::uintmax_t at = keep_from; at < size;) {
        const std::size_t got = read_at(at);
        if (got == 0) {
            return;
        }
        file.seekp(static_cast<std::streamoff>(written));
        file.write(buffer.data(), static_cast<std::streamsize>(got));
        if (!file) {
            return;
        }
        at += got;
        written += got;
    }
    // Flushed and checked before the cut, because the cut drops the old tail and the moved copy
    // must have been written by then.
    file.flush();
    if (!file) {
        return;
    }
    file.close();
    std::filesystem::resize_file(path, written, ec);
}

// A file already open is closed first, so calling this again switches files. Append mode puts each
// write at the current end of the file.
void open_log_file(const std::filesystem::path& path) {
    g_sink.with([&](LogSink& sink) {
        if (sink.file != nullptr) {
            std::fclose(sink.file);
        }
        sink.path = path;
        sink.file = platform::open_file(path, "ab");
    });
}

void close_log_file() {
    g_sink.with([](LogSink& sink) {
        if (sink.file != nullptr) {
            std::fclose(sink.file);
            sink.file = nullptr;
        }
    });
}

// Builds the line before taking the lock, so other threads wait only for the file work. Line
// breaks inside `message` are kept, so a report of many lines is one record with one stamp.
void log_record(LogLevel level, std::string_view message, const std::source_location& where) {
    if (level < LOG_LEVEL_THRESHOLD) {
        return;
    }
    std::string line =
        format_log_record(level, module_name_of(where.file_name()), function_name_of(where.function_name()), message);
    line += kLineEnd;
    g_sink.with([&](LogSink& sink) {
        if (sink.file == nullptr) {
            return;
        }
        std::error_code ec;
        // Each record is flushed after writing, so the size on disk is current here. The check
        // precedes the write, so the file can exceed the limit by the record that crosses it,
        // until the next one arrives.
        const auto size = std::filesystem::file_size(sink.path, ec);
        // Only a file over the limit is cut, and then with room to spare for the records after it.
        if (!ec && size > static_cast<std::uintmax_t>(LOG_MAX_BYTES)) {
            // The append handle is closed for the trim, which rewrites the file by path, and a new
            // one is opened afterwards. Nothing in this block may log: the mutex is not recursive.
            std::fclose(sink.file);
            trim_log_file_to_max_bytes(sink.path, LOG_MAX_BYTES - LOG_TRIM_HEADROOM_BYTES);
            sink.file = platform::open_file(sink.path, "ab");
            if (sink.file == nullptr) {
                return;
            }
        }
        std::fwrite(line.data(), 1, line.size(), sink.file);
        // Hands the record to the system at once, so it survives if the process ends abruptly.
        std::fflush(sink.file);
    });
}

void flush_logging() {
    g_sink.with([](LogSink& sink) {
        if (sink.file != nullptr) {
            std::fflush(sink.file);
        }
    });
}

// The type can be learned only by rethrowing and catching. `typeid` on the caught reference gives
// the dynamic type, so a thrown `std::runtime_error` is named as such and not as `std::exception`.
// A null pointer gives an empty text.
std::string exception_type_name(const std::exception_ptr& failure) {
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name());
    } catch (...) {
        // A thrown value outside `std::exception`, such as an `int`, has no object to ask here, so
        // the C++ runtime is asked for its type. It may answer null for an exception from another
        // language.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? demangle(type->name()) : std::string("unknown");
    }
}

std::string exception_text(const std::exception_ptr& failure) {
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "non-standard exception";
    }
}

// The record holds the context and the exception's text, then its type on a second line. Without
// an exception only the context is logged.
void log_exception(std::string_view context, const std::exception_ptr& failure, const std::source_location& where) {
    if (!failure) {
        log_record(LogLevel::Error, context, where);
        return;
    }
    log_record(LogLevel::Error,
               fmt::format("{}: {}\n{}", context, exception_text(failure), exception_type_name(failure)), where);
}

// --- Banners, reports and crash hooks ------------------------------------------------------

namespace {

std::string py_bool(bool value) {
    return value ? "True" : "False";
}

std::string local_timestamp() {
    return format_iso(local_civil_time(now()));
}

std::string working_folder() {
    // The error-code overload is used so that a folder that has since been deleted gives a
    // placeholder instead of an exception in the middle of a report.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string("(unknown)") : path_to_utf8(cwd);
}

std::string log_file_shown() {
    // The lambda returns a copy, so the path stays valid after the lock is released. Before a log
    // file has been opened it is empty, and the default path is shown.
    auto p = g_sink.with([](const LogSink& sink) { return sink.path; });
    return path_to_utf8(p.empty() ? get_log_file_path() : p);
}

// Clang is tested first because it defines `__GNUC__` as well.
std::string compiler_version() {
#if defined(__clang__)
    return fmt::format("Clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    return fmt::format("MSVC {}", _MSC_FULL_VER);
#else
    return "unknown compiler";
#endif
}

// Gives each line a record and stamp of its own and drops a carriage return at its end. A final
// line feed adds an empty record: `a\r\nb\n` logs `a`, `b` and an empty line. Empty text logs one
// empty record.
void write_lines(std::string_view text, LogLevel level, const std::source_location& where) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const auto lf = text.find('\n', pos);
        const auto line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        log_record(level, line.ends_with('\r') ? line.substr(0, line.size() - 1) : line, where);
        if (lf == std::string_view::npos) {
            break;
        }
        pos = lf + 1;
    }
}

// Joins the captured stacks with the names of the registered threads by native id; a thread
// without a registered name is shown by id alone. A failure becomes a line of the section, so the
// rest of the report is kept.
std::string thread_stacks_section() {
    std::string out = "--- thread stacks ---";
    try {
        const auto stacks = platform::capture_thread_stacks();
        if (stacks.empty()) {
            return out + "\n(no thread stacks)";
        }
        std::map<std::uint64_t, ThreadInfo> known;
        for (auto& t : running_threads()) {
            known.emplace(t.native_id, std::move(t));
        }
        for (const auto& stack : stacks) {
            const auto it = known.find(stack.native_id);
            if (it != known.end() && !it->second.name.empty()) {
                out += fmt::format("\n--- thread '{}' ident={} daemon={} ---", it->second.name, stack.native_id,
                                   py_bool(it->second.daemon));
            } else {
                out += fmt::format("\n--- thread ident={} ---", stack.native_id);
            }
            std::string_view frames = stack.frames;
            while (frames.ends_with('\n')) {
                frames.remove_suffix(1);
            }
            out += '\n';
            out += frames;
        }
    } catch (...) {
        out += fmt::format("\n(thread stack dump unavailable: {})", exception_text(std::current_exception()));
    }
    return out;
}

// Logs the failure but does not end the process itself. It claims the only shutdown note, so a
// later `run_log_exit_step` just flushes.
void on_thread_failure(const std::string& name, const std::exception_ptr& failure) {
    log_shutdown_note(1, fmt::format("uncaught exception in thread '{}'", name));
    verbose_exit_log(fmt::format("uncaught exception in thread '{}' (thread failure hook)", name), 1, failure, true);
}

[[noreturn]] void on_terminate() {
    const std::string name = current_thread_name();
    // `std::terminate` can be called with no exception in flight. The pointer is then null and the
    // report leaves out its exception lines.
    exit_on_uncaught_main_thread_failure(
        std::current_exception(),
        name.empty() ? std::string("std::terminate") : fmt::format("std::terminate on thread '{}'", name));
}

void on_console_event(platform::ConsoleEvent event) {
    if (event == platform::ConsoleEvent::Interrupt) {
        // This call does not return, so the lines below run only for the other events. The
        // interrupt is wrapped in an exception to give the report a type and a value.
        exit_on_uncaught_main_thread_failure(std::make_exception_ptr(ConsoleInterrupt()), "console interrupt hook");
    }
    // The console window (or the terminal) went away: say so while the log can still be written.
    log_warning("Console window closed");
    flush_logging();
}

}  // namespace

// Read by `run_log_exit_step`, so it has to be set before that step runs to have an effect.
void mark_clean_shutdown() {
    g_clean_shutdown.store(true);
}

bool clean_shutdown_marked() {
    return g_clean_shutdown.load();
}

void set_runtime_diagnostics_callback(std::function<std::string()> callback) {
    g_diagnostics_callback.set(std::move(callback));
}

std::string runtime_version_line() {
    // `qVersion` names the Qt library loaded at run time and `QT_VERSION_STR` the one compiled
    // against; the two can differ.
    return fmt::format("runtime=Qt {} (built with {}), {}, C++{}", qVersion(), QT_VERSION_STR, compiler_version(),
                       __cplusplus);
}

void log_startup_note() {
    const std::string rule(LOG_BANNER_WIDTH, '=');
    log_info("");
    log_info(rule);
    log_info("VESPERLINE PROGRAM STARTUP");
    log_info("timestamp=" + local_timestamp());
    log_info(fmt::format("pid={}", platform::current_process_id()));
    log_info(runtime_version_line());
    log_info("cwd=" + working_folder());
    log_info("log_file=" + log_file_shown());
    log_info(rule);
    flush_logging();
}

// Returns true only to the caller that wrote the note. `exchange` settles this in one step, so two
// threads ending at once cannot both write it.
bool log_shutdown_note(int exit_code, std::string_view reason) {
    if (g_shutdown_note_written.exchange(true)) {
        return false;
    }
    const std::string rule(LOG_BANNER_WIDTH, '=');
    log_info("");
    log_info(rule);
    log_info("VESPERLINE PROGRAM SHUTDOWN");
    log_info("timestamp=" + local_timestamp());
    log_info(fmt::format("exit_code={}", exit_code));
    log_info(fmt::format("reason={}", reason));
    if (const auto callback = g_diagnostics_callback.get()) {
        try {
            const std::string state = callback();
            if (!state.empty()) {
                log_info("--- application state at shutdown ---");
                write_lines(state, LogLevel::Info, std::source_location::current());
            }
        } catch (...) {
            // A failing callback costs only its own section; the closing rule and the flush still
            // follow.
            log_info("application state unavailable: " + exception_text(std::current_exception()));
        }
    }
    log_info(rule);
    flush_logging();
    return true;
}

bool shutdown_note_written() {
    return g_shutdown_note_written.load();
}

// Collects the report, logs it as one critical record, prints it to standard error and returns it.
// It has no once-flag, so each call writes a full report.
std::string verbose_exit_log(std::string_view reason, int exit_code, const std::exception_ptr& failure,
                             bool with_thread_stacks) {
    std::string text;
    try {
        const std::string rule(CRASH_REPORT_BANNER_WIDTH, '=');
        std::vector<std::string> lines{
            rule,
            "VESPERLINE VERBOSE EXIT / CRASH LOG",
            fmt::format("reason='{}'", reason),
            fmt::format("exit_code={}", exit_code),
            "timestamp=" + local_timestamp(),
        };
        if (failure) {
            lines.push_back("exception_type=" + exception_type_name(failure));
            lines.push_back("exception_value=" + exception_text(failure));
        }
        lines.emplace_back("--- runtime diagnostics ---");
        lines.push_back(fmt::format("pid={}", platform::current_process_id()));
        lines.push_back(runtime_version_line());
        lines.push_back("cwd=" + working_folder());
        lines.push_back("log_file=" + log_file_shown());
        const auto threads = running_threads();
        lines.push_back(fmt::format("threads_active={}", threads.size()));
        for (const auto& t : threads) {
            lines.push_back(fmt::format("  thread: name='{}' ident={} daemon={} alive={}", t.name, t.native_id,
                                        py_bool(t.daemon), py_bool(t.alive)));
        }
        if (const auto callback = g_diagnostics_callback.get()) {
            try {
                std::string state = callback();
                lines.emplace_back("--- application state ---");
                lines.push_back(std::move(state));
            } catch (...) {
                lines.push_back(fmt::format("--- application state (callback failed: {}) ---",
                                            exception_text(std::current_exception())));
            }
        }
        if (with_thread_stacks) {
            lines.push_back(thread_stacks_section());
        }
        lines.push_back(rule);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                text += '\n';
            }
            text += lines[i];
        }
    } catch (...) {
        // Gathering the details can fail in a process that is already in trouble. The partial text
        // is then replaced by this short form, which keeps the reason and the exit code.
        text = fmt::format("VESPERLINE VERBOSE EXIT / CRASH LOG\nreason='{}'\nexit_code={}\n(report incomplete)",
                           reason, exit_code);
    }
    try {
        log_critical(text);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        flush_logging();
    } catch (...) {
        // A report that cannot be written or printed is given up; the caller goes on.
    }
    return text;
}

// Only the first call has an effect. The log should be open by then, because the fallback to
// standard error is announced through it.
void install_crash_handlers() {
    if (g_crash_hooks_installed.exchange(true)) {
        return;
    }
    platform::prepare_thread_for_faults();
    if (platform::install_fatal_fault_handler(get_log_file_path()) == platform::FaultReportTarget::StandardError) {
        log_info("Fatal-fault reports go to standard error: the log file could not be opened for them");
    }
    std::set_terminate(on_terminate);
    set_uncaught_thread_failure_handler(on_thread_failure);
    platform::set_console_event_handler(on_console_event);
}

// The order matters: the thread is named before anything can report it, the file is trimmed while
// this module has no handle on it, and it is opened before the hooks, which may log.
void configure_logging() {
    if (g_configured.exchange(true)) {
        return;
    }
    // A thread that already has a name keeps it.
    if (current_thread_name().empty()) {
        register_current_thread("main");
    }
    const auto path = get_log_file_path();
    trim_log_file_to_max_bytes(path, LOG_MAX_BYTES);
    open_log_file(path);
    install_crash_handlers();
    log_startup_note();
}

// Three endings: a note already written needs only a flush, a marked clean shutdown gets its note,
// and anything else gets a note and a report without thread stacks.
void run_log_exit_step() {
    if (shutdown_note_written()) {
        flush_logging();
        return;
    }
    if (clean_shutdown_marked()) {
        log_shutdown_note(0, "clean shutdown (atexit)");
    } else if (log_shutdown_note(0, "process ended without a clean shutdown")) {
        verbose_exit_log("process ended without a clean shutdown (exit-time step)", 0, nullptr, false);
    }
    flush_logging();
}

// Writes the note and the report, then ends the process with exit code 1. The first caller does
// the writing, and any later one waits.
void exit_on_uncaught_main_thread_failure(const std::exception_ptr& failure, std::string_view hook) {
    if (g_main_thread_exit_taken.exchange(true)) {
        // Another thread is already writing this report and ending the process.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(1);
    }
    try {
        log_shutdown_note(1, "uncaught main-thread exception");
        verbose_exit_log(fmt::format("uncaught main-thread exception ({})", hook), 1, failure, true);
    } catch (...) {
        // Ending the process matters more than the report.
    }
    flush_logging();
    std::fflush(stdout);
    // Skips exit handlers and static destructors, which could block or fail while other threads
    // still run. It need not flush open streams either, hence the two flushes before it.
    std::_Exit(1);
}

}  // namespace vl
