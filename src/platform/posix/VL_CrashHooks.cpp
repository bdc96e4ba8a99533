#include "platform/VL_CrashHooks.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace vl::platform {

namespace {

// How a stack is taken: the thread is sent `g_stack_signal`, whose handler records its own
// frames with backtrace() into a slot set aside beforehand, and marks the slot done. Symbols are
// looked up afterwards, outside the handler. A slot's state holds a capture's generation and a
// phase, so that an answer that comes too late is never taken for the next capture's.
constexpr int kMaxThreads = 256;
constexpr int kMaxFrames = 64;

enum Phase : std::uint64_t { kIdle = 0, kRequested = 1, kWriting = 2, kDone = 3 };

struct Slot {
    std::atomic<std::uint64_t> state{kIdle};  // generation << 2 | phase
    std::atomic<pid_t> tid{0};
    std::atomic<int> count{0};
    std::atomic<std::uintptr_t> pc{0};  // where the thread was interrupted
    void* frames[kMaxFrames] = {};
};

struct SlotTable {
    Slot slots[kMaxThreads];
    std::atomic<int> used{0};
};

SlotTable g_capture_table;  // for captures from ordinary code
SlotTable g_crash_table;    // for the fault handler, which may strike during a capture
std::atomic<SlotTable*> g_active_table{&g_capture_table};
std::atomic<std::uint64_t> g_generation{0};
int g_stack_signal = 0;

pid_t own_tid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

std::uintptr_t interrupted_pc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// The frames from the interrupted one outwards: those of the handler and the signal trampoline
// go. When the interrupted frame cannot be found, everything is kept.
int first_interrupted_frame(void* const* frames, int count, std::uintptr_t pc) {
    for (int i = 0; pc != 0 && i < std::min(count, 8); ++i) {
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
            return i;
        }
    }
    return 0;
}

void on_stack_signal(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    SlotTable* table = g_active_table.load(std::memory_order_acquire);
    const pid_t self = own_tid();
    const int used = table->used.load(std::memory_order_acquire);
    for (int i = 0; i < used; ++i) {
        Slot& slot = table->slots[i];
        std::uint64_t state = slot.state.load(std::memory_order_acquire);
        if ((state & 3) != kRequested || slot.tid.load(std::memory_order_relaxed) != self) {
            continue;
        }
        if (!slot.state.compare_exchange_strong(state, (state & ~std::uint64_t{3}) | kWriting)) {
            continue;  // given up on meanwhile
        }
        slot.pc.store(interrupted_pc(context), std::memory_order_relaxed);
        slot.count.store(::backtrace(slot.frames, kMaxFrames), std::memory_order_relaxed);
        slot.state.store((state & ~std::uint64_t{3}) | kDone, std::memory_order_release);
        break;
    }
    errno = saved_errno;
}

void install_stack_signal() {
    static std::once_flag once;
    std::call_once(once, [] {
        // backtrace() loads the unwinder on its first call, which allocates: never in a handler.
        void* warm_up[4];
        ::backtrace(warm_up, 4);
        g_stack_signal = SIGRTMIN + 2;
        struct sigaction action {};
        action.sa_sigaction = on_stack_signal;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(g_stack_signal, &action, nullptr);
    });
}

bool send_stack_signal(pid_t tid) {
    return ::syscall(SYS_tgkill, ::getpid(), tid, g_stack_signal) == 0;
}

// Sets a slot of `table` for each of `tids` and signals each thread; a thread that has ended
// meanwhile is dropped (its slot keeps tid 0). A slot whose handler from an earlier capture is
// still writing is left to it. Returns the number of slots in play. Async-signal-safe.
int request_stacks(SlotTable& table, const pid_t* tids, int count, std::uint64_t generation) {
    table.used.store(0, std::memory_order_release);
    int n = 0;
    for (int i = 0; i < count && n < kMaxThreads; ++n) {
        Slot& slot = table.slots[n];
        if ((slot.state.load(std::memory_order_acquire) & 3) == kWriting) {
            continue;
        }
        slot.count.store(0, std::memory_order_relaxed);
        slot.pc.store(0, std::memory_order_relaxed);
        slot.tid.store(tids[i++], std::memory_order_relaxed);
        slot.state.store(generation << 2 | kRequested, std::memory_order_release);
    }
    table.used.store(n, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        Slot& slot = table.slots[i];
        if (slot.state.load(std::memory_order_acquire) >> 2 == generation &&
            !send_stack_signal(slot.tid.load(std::memory_order_relaxed))) {
            slot.state.store(generation << 2 | kIdle, std::memory_order_release);
            slot.tid.store(0, std::memory_order_relaxed);
        }
    }
    return n;
}

// The slot's thread when it belongs to this capture; 0 for a slot of another capture or a
// thread that had ended.
pid_t slot_thread(const Slot& slot, std::uint64_t generation) {
    return slot.state.load(std::memory_order_acquire) >> 2 == generation ? slot.tid.load(std::memory_order_relaxed) : 0;
}

std::int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Waits until every requested slot is answered or the time is up, then withdraws the requests
// still open, so that an answer arriving later writes nothing. Async-signal-safe.
void collect_stacks(SlotTable& table, int n, std::uint64_t generation, std::int64_t timeout_ms) {
    const std::int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        bool pending = false;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t state = table.slots[i].state.load(std::memory_order_acquire);
            pending = pending || (state >> 2 == generation && ((state & 3) == kRequested || (state & 3) == kWriting));
        }
        if (!pending || monotonic_ms() >= deadline) {
            break;
        }
        ::poll(nullptr, 0, 1);
    }
    for (int i = 0; i < n; ++i) {
        Slot& slot = table.slots[i];
        std::uint64_t state = slot.state.load(std::memory_order_acquire);
        if (state == (generation << 2 | kRequested)) {
            slot.state.compare_exchange_strong(state, generation << 2 | kIdle);
        }
        // A handler already writing finishes in microseconds.
        for (int spins = 0; slot.state.load(std::memory_order_acquire) == (generation << 2 | kWriting) && spins < 100;
             ++spins) {
            ::poll(nullptr, 0, 1);
        }
    }
}

void append_hex(std::string& out, std::uintptr_t value) {
    char digits[2 * sizeof value];
    for (int i = static_cast<int>(sizeof digits) - 1; i >= 0; --i, value >>= 4) {
        digits[i] = "0123456789abcdef"[value & 0xf];
    }
    out += "0x";
    out.append(digits, sizeof digits);
}

void append_offset(std::string& out, std::uintptr_t offset) {
    out += "+0x";
    char digits[2 * sizeof offset];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[offset & 0xf];
        offset >>= 4;
    } while (offset != 0);
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text != nullptr ? text : name;
    std::free(text);
    return out;
}

// `first_is_exact`: the first frame is where the thread was interrupted, not a return address.
std::string describe_frames(void* const* frames, int count, int first, bool first_is_exact) {
    std::string out;
    for (int i = first; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        // Return addresses point past their call: step back into it, since the call may be the
        // last instruction of its function.
        const std::uintptr_t lookup = i == first && first_is_exact ? address : address - 1;
        Dl_info info{};
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a code address, stepped back into its call
        const bool found = ::dladdr(reinterpret_cast<void*>(lookup), &info) != 0;
        out += '#' + std::to_string(i - first) + ' ';
        append_hex(out, address);
        out += ' ';
        const char* module = found && info.dli_fname != nullptr ? info.dli_fname : "?";
        if (const char* slash = std::strrchr(module, '/')) {
            module = slash + 1;
        }
        if (found && info.dli_sname != nullptr) {
            out += demangled(info.dli_sname);
            append_offset(out, address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
            out += " (" + std::string(module) + ")";
        } else {
            out += module;
            append_offset(out, found ? address - reinterpret_cast<std::uintptr_t>(info.dli_fbase) : address);
        }
        out += '\n';
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

std::vector<pid_t> list_thread_ids() {
    std::vector<pid_t> tids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        const long id = std::strtol(it->path().filename().c_str(), nullptr, 10);
        if (id > 0) {
            tids.push_back(static_cast<pid_t>(id));
        }
    }
    std::sort(tids.begin(), tids.end());
    return tids;
}

// ---- the fault handler: from here on only async-signal-safe calls ----

char g_report_path[4096] = {};
int g_report_fd = -1;
std::atomic<pid_t> g_fault_owner{0};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SafeWriter {
    int fd;
    void text(const char* s) const {
        std::size_t left = std::strlen(s);
        while (left > 0) {
            const ssize_t n = ::write(fd, s, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            s += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    void number(std::uint64_t value, int min_digits = 1) const {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 || n < min_digits);
        char out[25];
        for (int i = 0; i < n; ++i) {
            out[i] = digits[n - 1 - i];
        }
        out[n] = '\0';
        text(out);
    }
    void hex(std::uintptr_t value) const {
        char out[2 + 2 * sizeof value + 1] = "0x";
        for (int i = 2 * sizeof value - 1; i >= 0; --i, value >>= 4) {
            out[2 + i] = "0123456789abcdef"[value & 0xf];
        }
        out[sizeof out - 1] = '\0';
        text(out);
    }
    void utc_time() const {
        const std::int64_t t = ::time(nullptr);
        std::int64_t days = t / 86400;
        const std::int64_t seconds = t % 86400;
        // Civil date from a day count (proleptic Gregorian, days since 1970-01-01).
        days += 719468;
        const std::int64_t era = days / 146097;
        const std::int64_t doe = days - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::int64_t mp = (5 * doy + 2) / 153;
        const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
        const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        number(static_cast<std::uint64_t>(year), 4);
        text("-");
        number(static_cast<std::uint64_t>(month), 2);
        text("-");
        number(static_cast<std::uint64_t>(day), 2);
        text(" ");
        number(static_cast<std::uint64_t>(seconds / 3600), 2);
        text(":");
        number(static_cast<std::uint64_t>(seconds / 60 % 60), 2);
        text(":");
        number(static_cast<std::uint64_t>(seconds % 60), 2);
        text(" UTC");
    }
    void thread_header(pid_t tid, const char* note) const {
        text("--- thread ");
        number(static_cast<std::uint64_t>(tid));
        char path[64] = "/proc/self/task/";
        char digits[16];
        int n = 0;
        for (auto v = static_cast<unsigned>(tid); v != 0 || n == 0; v /= 10) {
            digits[n++] = static_cast<char>('0' + v % 10);
        }
        std::size_t at = std::strlen(path);
        while (n > 0) {
            path[at++] = digits[--n];
        }
        std::memcpy(path + at, "/comm", 6);
        char name[32] = {};
        const int comm = ::open(path, O_RDONLY | O_CLOEXEC);
        if (comm >= 0) {
            const ssize_t got = ::read(comm, name, sizeof name - 1);
            ::close(comm);
            for (ssize_t i = 0; i < got; ++i) {
                if (name[i] == '\n') {
                    name[i] = '\0';
                }
            }
            text(" '");
            text(name);
            text("'");
        }
        text(note);
        text(" ---\n");
    }
    void frames(void* const* frames, int count, std::uintptr_t pc) const {
        const int first = first_interrupted_frame(frames, count, pc);
        if (count <= first) {
            text("(no frames)\n");
            return;
        }
        // Return addresses point past their call, which may be the last instruction of its
        // function (a call to abort): name the call instead. The interrupted frame is exact.
        void* calls[kMaxFrames];
        const int n = count - first;
        for (int i = 0; i < n; ++i) {
            const auto address = reinterpret_cast<std::uintptr_t>(frames[first + i]);
            // NOLINTNEXTLINE(performance-no-int-to-ptr): a code address, stepped back into its call
            calls[i] = reinterpret_cast<void*>(i == 0 && pc != 0 ? address : address - 1);
        }
        ::backtrace_symbols_fd(calls, n, fd);
    }
};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

// The threads of the process from /proc/self/task, read with the raw system call (readdir may
// allocate). Returns how many ids were stored.
int list_thread_ids_safely(pid_t* out, int capacity) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return 0;
    }
    struct Entry {
        std::uint64_t ino;
        std::int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(8) char buffer[4096];
    int n = 0;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
            long id = 0;
            for (const char* c = entry->name; *c >= '0' && *c <= '9'; ++c) {
                id = id * 10 + (*c - '0');
            }
            if (id > 0 && n < capacity) {
                out[n++] = static_cast<pid_t>(id);
            }
            at += entry->reclen;
        }
    }
    ::close(dir);
    // Insertion sort: the report lists threads in order of id.
    for (int i = 1; i < n; ++i) {
        for (int j = i; j > 0 && out[j - 1] > out[j]; --j) {
            std::swap(out[j - 1], out[j]);
        }
    }
    return n;
}

void die_of(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    // Pending until the handler returns; a hardware fault would also strike again on return.
    ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    const pid_t self = own_tid();
    pid_t owner = 0;
    if (!g_fault_owner.compare_exchange_strong(owner, self)) {
        if (owner == self) {
            die_of(sig);  // the report itself failed
            return;
        }
        for (;;) {
            ::pause();  // another thread is reporting; the process ends when it is done
        }
    }
    int fd = g_report_path[0] != '\0' ? ::open(g_report_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    const bool opened_here = fd >= 0;
    if (fd < 0) {
        fd = g_report_fd >= 0 ? g_report_fd : STDERR_FILENO;
    }
    const SafeWriter out{fd};
    out.text("\n========================================================================\n");
    out.text("VESPERLINE FATAL FAULT: ");
    out.text(signal_name(sig));
    out.text(" (signal ");
    out.number(static_cast<std::uint64_t>(sig));
    out.text(")");
    if (sig != SIGABRT && info != nullptr) {
        out.text(", fault address ");
        out.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    out.text("\ntime=");
    out.utc_time();
    out.text(" pid=");
    out.number(static_cast<std::uint64_t>(::getpid()));
    out.text("\n");

    void* own_frames[kMaxFrames];
    const int own_count = ::backtrace(own_frames, kMaxFrames);
    out.thread_header(self, " (faulting)");
    out.frames(own_frames, own_count, interrupted_pc(context));

    static pid_t tids[kMaxThreads];
    const int listed = list_thread_ids_safely(tids, kMaxThreads);
    int others = 0;
    for (int i = 0; i < listed; ++i) {
        if (tids[i] != self) {
            tids[others++] = tids[i];
        }
    }
    g_active_table.store(&g_crash_table, std::memory_order_release);
    const std::uint64_t generation = g_generation.fetch_add(1) + 1;
    const int n = request_stacks(g_crash_table, tids, others, generation);
    collect_stacks(g_crash_table, n, generation, 2000);
    for (int i = 0; i < n; ++i) {
        const Slot& slot = g_crash_table.slots[i];
        const pid_t tid = slot_thread(slot, generation);
        if (tid == 0) {
            continue;
        }
        out.thread_header(tid, "");
        if (slot.state.load(std::memory_order_acquire) == (generation << 2 | kDone)) {
            out.frames(slot.frames, slot.count.load(), slot.pc.load());
        } else {
            out.text("(no answer)\n");
        }
    }
    out.text("========================================================================\n");
    ::fsync(fd);
    if (opened_here) {
        ::close(fd);
    }
    die_of(sig);
}

struct AlternateStack {
    void* memory = nullptr;
    std::size_t size = 0;
    ~AlternateStack() {
        if (memory == nullptr) {
            return;
        }
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, size);
    }
};

}  // namespace

std::vector<ThreadStack> capture_thread_stacks(double timeout_seconds) {
    install_stack_signal();
    static std::mutex one_capture;
    std::lock_guard lock(one_capture);

    const pid_t self = own_tid();
    std::vector<pid_t> others;
    for (const pid_t tid : list_thread_ids()) {
        if (tid != self) {
            others.push_back(tid);
        }
    }
    const std::uint64_t generation = g_generation.fetch_add(1) + 1;
    const int n = request_stacks(g_capture_table, others.data(), static_cast<int>(others.size()), generation);
    collect_stacks(g_capture_table, n, generation,
                   static_cast<std::int64_t>(std::clamp(timeout_seconds, 0.0, 60.0) * 1000.0));

    std::vector<ThreadStack> stacks;
    void* own[kMaxFrames];
    const int own_count = ::backtrace(own, kMaxFrames);
    stacks.push_back(
        {static_cast<std::uint64_t>(self), describe_frames(own, own_count, 1, false)});  // from our caller on
    for (int i = 0; i < n; ++i) {
        const Slot& slot = g_capture_table.slots[i];
        const pid_t tid = slot_thread(slot, generation);
        if (tid == 0) {
            continue;
        }
        ThreadStack stack{static_cast<std::uint64_t>(tid), "(no answer)"};
        if (slot.state.load(std::memory_order_acquire) == (generation << 2 | kDone)) {
            const int count = slot.count.load();
            const int first = first_interrupted_frame(slot.frames, count, slot.pc);
            stack.frames = describe_frames(slot.frames, count, first, slot.pc != 0);
        }
        stacks.push_back(std::move(stack));
    }
    std::sort(stacks.begin(), stacks.end(), [](const auto& a, const auto& b) { return a.native_id < b.native_id; });
    return stacks;
}

FaultReportTarget install_fatal_fault_handler(const std::filesystem::path& report_file) {
    static std::once_flag once;
    static FaultReportTarget target = FaultReportTarget::StandardError;
    std::call_once(once, [&] {
        install_stack_signal();
        const std::string path = report_file.string();
        if (path.size() < sizeof g_report_path) {
            std::memcpy(g_report_path, path.c_str(), path.size() + 1);
        }
        g_report_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        target = g_report_fd >= 0 ? FaultReportTarget::ReportFile : FaultReportTarget::StandardError;
        prepare_thread_for_faults();
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        for (const int sig : kFatalSignals) {
            ::sigaddset(&action.sa_mask, sig);
        }
        for (const int sig : kFatalSignals) {
            ::sigaction(sig, &action, nullptr);
        }
    });
    return target;
}

void prepare_thread_for_faults() {
    thread_local AlternateStack stack;
    if (stack.memory != nullptr) {
        return;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = std::size_t{256} * 1024 + page;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    ::mprotect(memory, page, PROT_NONE);  // an overrun of the handler's stack faults, never corrupts
    stack_t alternate{};
    alternate.ss_sp = static_cast<char*>(memory) + page;
    alternate.ss_size = size - page;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(memory, size);
        return;
    }
    stack.memory = memory;
    stack.size = size;
}

}  // namespace vl::platform
