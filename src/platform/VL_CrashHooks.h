#pragma once
// What a crash report needs of the system: the call stack of every thread, taken from ordinary
// code for the log's crash reports, and a last-resort handler for fatal faults (access
// violation, abort, illegal instruction) that writes every thread's stack before the process
// dies, so that a crash in the field is still explained by the log.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vl::platform {

/// One thread's call stack: a line per frame, innermost first, each "#n 0xADDRESS function+0xOFFSET
/// (module)" with the function demangled where its name can be had, else "module+0xOFFSET".
struct ThreadStack {
    std::uint64_t native_id = 0;  // as `current_native_thread_id` gives it
    std::string frames;           // line-feed separated; "(no answer)" when the thread gave none
};

/// The call stacks of all threads of the process, in order of native id; thread-safe, one
/// capture at a time. Each thread is interrupted for the few microseconds its stack takes
/// (Linux: a real-time signal; Windows: suspended); one that does not answer within
/// `timeout_seconds` (its signals blocked, say) is listed with "(no answer)". On Linux a wait
/// in the kernel that the signal interrupts is restarted where the system allows, and otherwise
/// (poll, select, timed waits) returns EINTR, which the waiting code must retry.
std::vector<ThreadStack> capture_thread_stacks(double timeout_seconds = 1.0);

enum class FaultReportTarget { ReportFile, StandardError };

/// Installs, once per process (later calls only return where the first one writes), the
/// handler of fatal faults: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, or on Windows the
/// unhandled-exception filter. It appends a report to `report_file` (reopened at the fault, so
/// that a log rewritten meanwhile still gets it; the handle opened here is the fall-back) or,
/// when that cannot be opened, to standard error: the fault, the time in UTC, and the stack of
/// every thread. Then the process dies of the fault as it would have without the handler
/// (Windows: it ends with the exception code, without the system's error dialog).
/// The calling thread also gets a stack of its own for the handler (see below).
FaultReportTarget install_fatal_fault_handler(const std::filesystem::path& report_file);

/// Keeps stack for the fault handler on the calling thread, so that a stack overflow on it is
/// still reported: a separate signal stack (freed when the thread ends), or on Windows a stack
/// guarantee for the exception filter, which hands the report to a fresh thread. Every thread
/// the program starts calls it first.
void prepare_thread_for_faults();

}  // namespace vl::platform
