/*
 * Captures the stacks of the process's threads, on request or when an unhandled exception or an
 * abort ends it. Installing the handler first prepares the symbols, the report path and a fallback
 * handle, and registers the two hooks last. On a fault, the first thread to claim the report
 * leaves its exception record and registers in globals, starts a reporter thread and waits while
 * that one writes the report. Walking another thread yields raw addresses only; naming them is a
 * later step, because it allocates and takes the debugging library's lock, which the stopped
 * thread may hold.
 */
#include "platform/VL_CrashHooks.h"

#include "platform/win32/VL_Win32Text.h"

// clang-format off
#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>
// clang-format on

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>

#if !defined(__x86_64__) && !defined(_M_X64)
#error "The stack walks below are written for x86-64 Windows."
#endif

namespace vl::platform {

namespace {

constexpr int kMaxFrames = 64;
constexpr const char* kLineEnd = "\r\n";

std::mutex g_dbghelp_mutex;  // dbghelp is single-threaded
// Guarded by g_dbghelp_mutex. While it is false, frames are still described, as module and offset.
bool g_symbols_ready = false;

// The caller must hold g_dbghelp_mutex. A failed start leaves the flag false, so the next call
// tries again.
void ensure_symbols() {
    if (!g_symbols_ready) {
        ::SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
        g_symbols_ready = ::SymInitialize(::GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }
}

// Asks the system about the page instead of touching it. Guard pages count as unreadable, since a
// read there would raise an exception and use up the guard.
bool readable(DWORD64 address) {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0) {
        return false;
    }
    const DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & readable_protections) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

// Walks a context with the unwind tables that every x86-64 function has. Nothing here
// allocates, so it is safe while the walked thread is suspended (it may hold the heap's lock).
int walk_context(CONTEXT context, DWORD64* frames, int max) {
    // The context is a copy, so stepping it from frame to frame leaves the caller's registers as
    // they were.
    int n = 0;
    while (n < max && context.Rip != 0) {
        frames[n++] = context.Rip;
        const DWORD64 previous_sp = context.Rsp;
        DWORD64 image_base = 0;
        const PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (function == nullptr) {
            // A leaf function: its return address is on top of the stack.
            if (!readable(context.Rsp)) {
                break;
            }
            // Does by hand what a return instruction does: with Rsp at 0x1000, the caller's
            // address is read from there and Rsp becomes 0x1008.
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        } else {
            PVOID handler_data = nullptr;
            DWORD64 establisher = 0;
            ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                               &establisher, nullptr);
        }
        if (context.Rsp <= previous_sp && n > 1) {
            break;  // the stack must grow towards its base, or the walk is lost
        }
    }
    return n;
}

// The faulting thread, from the exception's context, with the debugging library's walker.
int walk_with_dbghelp(DWORD thread_id, CONTEXT context, DWORD64* frames, int max) {
    // The report normally runs on another thread, so the walked one is opened by its id. It needs
    // no suspending: it is waiting in report_fault, and its stack stays in place meanwhile.
    const HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT, FALSE, thread_id);
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    int n = 0;
    {
        // Held for the walk only. The mutex is not recursive and describe_frames takes it too, so
        // the walk has to be finished before the frames are named.
        std::lock_guard lock(g_dbghelp_mutex);
        ensure_symbols();
        while (n < max && ::StackWalk64(IMAGE_FILE_MACHINE_AMD64, ::GetCurrentProcess(),
                                        thread != nullptr ? thread : ::GetCurrentThread(), &frame, &context, nullptr,
                                        ::SymFunctionTableAccess64, ::SymGetModuleBase64, nullptr)) {
            if (frame.AddrPC.Offset == 0) {
                break;
            }
            frames[n++] = frame.AddrPC.Offset;
        }
    }
    if (thread != nullptr) {
        ::CloseHandle(thread);
    }
    return n;
}

std::string hex(DWORD64 value, bool padded) {
    // Sixteen digits hold any 64-bit value. They are produced lowest first and then read
    // backwards: 0x1a is stored as 'a', '1' and comes out as "0x1a", or with 14 leading zeros when
    // padded. The loop runs at least once, so zero gives "0x0".
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0 || (padded && n < 16));
    std::string out = "0x";
    while (n > 0) {
        out.push_back(digits[--n]);
    }
    return out;
}

// Names that do not start with _Z, the mark of a mangled C++ name, are returned unchanged, and so
// is a name that cannot be decoded.
std::string demangled(const char* name) {
    if (name[0] != '_' || name[1] != 'Z') {
        return name;
    }
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text != nullptr ? text : name;
    // The demangler allocates its result with malloc, so it is released with free, which accepts
    // null after a failure.
    std::free(text);
    return out;
}

// "#n 0xADDRESS function+0xOFFSET (module)" or "#n 0xADDRESS module+0xOFFSET".
std::string describe_frames(const DWORD64* frames, int count, int first, bool first_is_exact) {
    std::lock_guard lock(g_dbghelp_mutex);
    ensure_symbols();
    std::string out;
    for (int i = first; i < count; ++i) {
        const DWORD64 address = frames[i];
        // Return addresses point past their call: step back into it.
        const DWORD64 lookup = i == first && first_is_exact ? address : address - 1;
        std::string module = "?";
        // An address outside every loaded module keeps "?" and base 0, so its offset is then the
        // whole address.
        DWORD64 module_base = 0;
        HMODULE handle = nullptr;
        if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(lookup), &handle)) {
            wchar_t path[MAX_PATH] = {};
            const DWORD n = ::GetModuleFileNameW(handle, path, MAX_PATH);
            std::wstring file(path, n);
            const auto slash = file.find_last_of(L"\\/");
            module = win32::from_wide(slash == std::wstring::npos ? file : file.substr(slash + 1));
            module_base = reinterpret_cast<DWORD64>(handle);
        }
        alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 512] = {};
        auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        // The 512 bytes behind the structure hold 511 characters and the terminating zero.
        symbol->MaxNameLen = 511;
        DWORD64 displacement = 0;
        out += '#' + std::to_string(i - first) + ' ' + hex(address, true) + ' ';
        if (g_symbols_ready && ::SymFromAddr(::GetCurrentProcess(), lookup, &displacement, symbol)) {
            out += demangled(symbol->Name) + "+" + hex(address - symbol->Address, false) + " (" + module + ")";
        } else {
            out += module + "+" + hex(address - module_base, false);
        }
        out += '\n';
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

// Includes the calling thread, so callers must treat their own id separately. The result is empty
// when no snapshot can be taken.
std::vector<DWORD> list_thread_ids() {
    std::vector<DWORD> ids;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return ids;
    }
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    const DWORD pid = ::GetCurrentProcessId();
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system, whatever process is asked for.
        if (entry.th32OwnerProcessID == pid) {
            ids.push_back(entry.th32ThreadID);
        }
    }
    ::CloseHandle(snapshot);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Another thread's raw frames: suspended only for the walk, so that looking up the names (which
// allocates) happens while it runs again.
int walk_other_thread(DWORD thread_id, DWORD64* frames, int max) {
    // Must not be called with the caller's own id: the thread would suspend itself and could not
    // reach the resume. A result of -1 means that the thread could not be opened, stopped or read,
    // for instance because it has ended since it was listed.
    const HANDLE thread =
        ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, thread_id);
    if (thread == nullptr) {
        return -1;
    }
    int n = -1;
    if (::SuspendThread(thread) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        // The unwinder needs the integer registers as well as the instruction and stack pointers,
        // since callers' saved values are restored through them.
        context.ContextFlags = CONTEXT_FULL;
        if (::GetThreadContext(thread, &context)) {  // also waits until the suspension has taken hold
            n = walk_context(context, frames, max);
        }
        ::ResumeThread(thread);
    }
    ::CloseHandle(thread);
    return n;
}

std::string thread_name(DWORD thread_id) {
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time because older Windows versions lack the function; a static import
    // would keep the program from starting there. Threads then simply have no name.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto get = kernel == nullptr ? nullptr
                                       : reinterpret_cast<GetThreadDescriptionFn>(
                                             reinterpret_cast<void*>(::GetProcAddress(kernel, "GetThreadDescription")));
    if (get == nullptr) {
        return {};
    }
    const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id);
    if (thread == nullptr) {
        return {};
    }
    std::string name;
    PWSTR text = nullptr;
    if (SUCCEEDED(get(thread, &text)) && text != nullptr) {
        name = win32::from_wide(text);
        ::LocalFree(text);
    }
    ::CloseHandle(thread);
    return name;
}

// ---- the fault report ----

std::wstring g_report_path;
// Opened when the handler is installed and kept open, as the fallback for when the path cannot be
// opened during a fault.
HANDLE g_report_handle = INVALID_HANDLE_VALUE;
// Zero means unclaimed, as no thread has that id. It is not reset, so a process writes one report
// at most.
std::atomic<DWORD> g_fault_owner{0};
// Filled in by the claiming thread before the reporter starts, which is why these three need no
// lock.
EXCEPTION_RECORD g_fault_record;
CONTEXT g_fault_context;
DWORD g_faulting_thread = 0;

const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW:
            return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_IN_PAGE_ERROR:
            return "EXCEPTION_IN_PAGE_ERROR";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "EXCEPTION_PRIV_INSTRUCTION";
        // Not raised by the system here: on_abort_signal puts this code into the record it makes
        // up.
        case STATUS_FATAL_APP_EXIT:
            return "abort";
        default:
            return "exception";
    }
}

void write_text(HANDLE out, std::string text) {
    for (std::size_t at; (at = text.find('\n')) != std::string::npos && (at == 0 || text[at - 1] != '\r');) {
        text.replace(at, 1, kLineEnd);
    }
    DWORD written = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string utc_now() {
    SYSTEMTIME t{};
    ::GetSystemTime(&t);
    // Pads to two digits, so 7 becomes "07".
    auto two = [](int v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; };
    return std::to_string(t.wYear) + "-" + two(t.wMonth) + "-" + two(t.wDay) + " " + two(t.wHour) + ":" +
           two(t.wMinute) + ":" + two(t.wSecond) + " UTC";
}

void write_fault_report() {
    HANDLE out = g_report_path.empty() ? INVALID_HANDLE_VALUE
                                       : ::CreateFileW(g_report_path.c_str(), FILE_APPEND_DATA,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool opened_here = out != INVALID_HANDLE_VALUE;
    if (!opened_here) {
        out = g_report_handle != INVALID_HANDLE_VALUE ? g_report_handle : ::GetStdHandle(STD_ERROR_HANDLE);
    }
    const DWORD code = g_fault_record.ExceptionCode;
    std::string head = "\n" + std::string(72, '=') + "\nVESPERLINE FATAL FAULT: " + exception_name(code) + " (" +
                       hex(code, false) + ") at " +
                       hex(reinterpret_cast<DWORD64>(g_fault_record.ExceptionAddress), true);
    // For this code the first parameter is the kind of access, 1 being a write, and the second is
    // the address that was touched.
    if (code == EXCEPTION_ACCESS_VIOLATION && g_fault_record.NumberParameters >= 2) {
        head += std::string(g_fault_record.ExceptionInformation[0] == 1 ? ", writing " : ", reading ") +
                hex(g_fault_record.ExceptionInformation[1], true);
    }
    head += "\ntime=" + utc_now() + " pid=" + std::to_string(::GetCurrentProcessId()) + "\n";
    // Each part is written as soon as it is ready, so a walk that hangs later does not lose what
    // came before.
    write_text(out, head);

    auto header = [](DWORD id, const char* note) {
        const std::string name = thread_name(id);
        return "--- thread " + std::to_string(id) + (name.empty() ? "" : " '" + name + "'") + note + " ---\n";
    };
    DWORD64 frames[kMaxFrames];
    const int own = walk_with_dbghelp(g_faulting_thread, g_fault_context, frames, kMaxFrames);
    write_text(out, header(g_faulting_thread, " (faulting)") + describe_frames(frames, own, 0, true) + "\n");

    const DWORD reporter = ::GetCurrentThreadId();
    for (const DWORD id : list_thread_ids()) {
        // The reporter must not suspend itself, and the faulting thread has already been written
        // from its saved registers.
        if (id == reporter || id == g_faulting_thread) {
            continue;
        }
        const int n = walk_other_thread(id, frames, kMaxFrames);
        write_text(out,
                   header(id, "") + (n < 0 ? std::string("(no answer)") : describe_frames(frames, n, 0, true)) + "\n");
    }
    write_text(out, std::string(72, '=') + "\n");
    ::FlushFileBuffers(out);
    // The fallback handles are shared, so only a handle opened above is closed.
    if (opened_here) {
        ::CloseHandle(out);
    }
}

DWORD WINAPI fault_reporter_thread(LPVOID) {
    write_fault_report();
    return 0;
}

// Runs the report on a fresh thread with a stack of its own (the faulting thread's may be
// exhausted) and waits for it, at most 15 s: a lock held by a stopped thread must not keep a
// dead process from ending.
void report_fault(const EXCEPTION_RECORD& record, const CONTEXT& context) {
    g_fault_record = record;
    g_fault_context = context;
    g_faulting_thread = ::GetCurrentThreadId();
    const HANDLE reporter = ::CreateThread(nullptr, 1024 * 1024, fault_reporter_thread, nullptr,
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Without a second thread the report is written on the faulting thread's own stack, whatever
    // is left of it.
    if (reporter == nullptr) {
        write_fault_report();
        return;
    }
    ::WaitForSingleObject(reporter, 15000);
    ::CloseHandle(reporter);
}

// True for the one thread that reports; a second fault elsewhere waits for the process to end.
bool claim_report() {
    const DWORD self = ::GetCurrentThreadId();
    DWORD owner = 0;
    if (g_fault_owner.compare_exchange_strong(owner, self)) {
        return true;
    }
    // A fault on the reporter thread lands here too, as its id is not the owner's. It sleeps, and
    // the owner goes on once its 15 seconds are over.
    if (owner != self) {
        ::Sleep(INFINITE);
    }
    return false;  // the report itself faulted
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    if (claim_report()) {
        report_fault(*info->ExceptionRecord, *info->ContextRecord);
    }
    // Ends the process with the exception code as its exit code, without the error dialog that
    // would hold an unattended computer.
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() (std::terminate among others) is no exception: the C runtime raises SIGABRT and
// ends the process with code 3 once this returns.
void on_abort_signal(int) {
    if (!claim_report()) {
        return;
    }
    EXCEPTION_RECORD record{};
    record.ExceptionCode = STATUS_FATAL_APP_EXIT;
    CONTEXT context{};
    ::RtlCaptureContext(&context);
    // The registers are captured in this handler, so the reported stack begins here and leads down
    // to the code that aborted.
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    report_fault(record, context);
}

}  // namespace

std::vector<ThreadStack> capture_thread_stacks(double /*timeout_seconds*/) {
    static std::mutex one_capture;
    // One capture at a time: two threads capturing at once could suspend each other, and neither
    // would be left to resume the other.
    std::lock_guard lock(one_capture);
    const DWORD self = ::GetCurrentThreadId();
    std::vector<ThreadStack> stacks;
    DWORD64 frames[kMaxFrames];
    for (const DWORD id : list_thread_ids()) {
        int n = 0;
        if (id == self) {
            CONTEXT context{};
            ::RtlCaptureContext(&context);
            n = walk_context(context, frames, kMaxFrames);
            // Frame 0 is this function and is skipped: with 12 frames, 1 to 11 are listed as #0 to
            // #10. The first one listed is a return address, hence not exact. An empty walk gives
            // an empty text.
            stacks.push_back({id, describe_frames(frames, n, std::min(n, 1), false)});  // from our caller on
            continue;
        }
        n = walk_other_thread(id, frames, kMaxFrames);
        stacks.push_back({id, n < 0 ? std::string("(no answer)") : describe_frames(frames, n, 0, true)});
    }
    return stacks;
}

// Only the first call has an effect; later ones ignore their path and return the first call's
// target.
FaultReportTarget install_fatal_fault_handler(const std::filesystem::path& report_file) {
    static std::once_flag once;
    static FaultReportTarget target = FaultReportTarget::StandardError;
    std::call_once(once, [&] {
        {
            std::lock_guard lock(g_dbghelp_mutex);
            ensure_symbols();  // at a calm moment rather than during the fault
        }
        g_report_path = report_file.wstring();
        g_report_handle = ::CreateFileW(g_report_path.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        target =
            g_report_handle != INVALID_HANDLE_VALUE ? FaultReportTarget::ReportFile : FaultReportTarget::StandardError;
        // Covers the installing thread only.
        prepare_thread_for_faults();
        ::SetUnhandledExceptionFilter(on_unhandled_exception);
        std::signal(SIGABRT, on_abort_signal);
    });
    return target;
}

// The setting belongs to the calling thread, so every other thread that should be able to report
// its own stack overflow has to call this itself.
void prepare_thread_for_faults() {
    // Stack kept back for the exception filter after a stack overflow.
    ULONG guarantee = 64 * 1024;
    ::SetThreadStackGuarantee(&guarantee);
}

}  // namespace vl::platform
