// A small program that sets up the log in a given folder and then ends in the way its second
// argument names, so that tests can see what the log, standard error and the exit code show
// for each way the program can end.
//
//   vl_exit_probe FOLDER stop|quit|unclean|race|main-throw|terminate|thread-throw|segv|abort|sigint|console
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

using namespace std::chrono_literals;

/// A thread that waits for the stop flag, so that reports have a second named thread to show.
vl::ThreadHandle start_idle_thread() {
    std::atomic<bool> started{false};
    auto handle = vl::start_thread("vl-probe-idle", [&started] {
        started = true;
        while (!vl::shutdown_requested()) {
            std::this_thread::sleep_for(5ms);
        }
    });
    while (!started) {
        std::this_thread::yield();
    }
    return handle;
}

/// The exit-time steps of a regular end, then the end itself.
[[noreturn]] void end_normally(int code) {
    vl::log_info("probe: exit-time steps");
    vl::run_log_exit_step();
    std::_Exit(code);
}

/// A write to a page that may not be touched: the fault a bad pointer causes, which Windows
/// raises as an access violation (a raised SIGSEGV would bypass its exception filter).
[[noreturn]] void fault_on_an_unmapped_page() {
#if defined(_WIN32)
    void* page = ::VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
#else
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    *static_cast<volatile int*>(page) = 42;
    std::_Exit(4);
}

/// Ctrl+C typed in the console window. Windows delivers it as a console event, not as a signal,
/// so the probe takes a console of its own and sends it there (reaching no other process).
void interrupt_from_the_console() {
#if defined(_WIN32)
    ::FreeConsole();
    if (::AllocConsole() == 0 || ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
        std::_Exit(5);
    }
#else
    std::raise(SIGINT);
#endif
}

void throw_logic_error() {
    throw std::logic_error("escaped a noexcept function");
}

/// A failure that meets a noexcept boundary goes straight to std::terminate.
void throw_through_noexcept() noexcept {
    void (*volatile thrower)() = throw_logic_error;
    thrower();
}

int run(const std::string& mode) {
    vl::set_runtime_diagnostics_callback([] { return std::string("probe_state=1\nprobe_mode=on"); });
    if (mode == "stop") {
        // The acquisition thread's end on the stop flag: clean, and its shutdown note comes first.
        auto worker = vl::start_thread("vl-probe-worker", [] {
            while (!vl::shutdown_requested()) {
                std::this_thread::sleep_for(5ms);
            }
            vl::mark_clean_shutdown();
            vl::log_shutdown_note(0, "program shutdown requested");
        });
        vl::request_program_shutdown("probe");
        worker.join_for(30);
        end_normally(0);
    }
    if (mode == "quit") {
        vl::mark_clean_shutdown();
        end_normally(0);
    }
    if (mode == "unclean") {
        end_normally(0);
    }
    if (mode == "race") {
        std::atomic<bool> go{false};
        std::vector<vl::ThreadHandle> threads;
        for (int i = 0; i < 8; ++i) {
            threads.push_back(vl::start_thread("vl-probe-race-" + std::to_string(i), [&go, i] {
                while (!go) {
                    std::this_thread::yield();
                }
                vl::log_shutdown_note(0, "racer " + std::to_string(i));
            }));
        }
        go = true;
        for (const auto& t : threads) {
            t.join_for(30);
        }
        end_normally(0);
    }
    auto idle = start_idle_thread();
    if (mode == "main-throw") {
        throw std::runtime_error("probe main failure");
    }
    if (mode == "terminate") {
        throw_through_noexcept();
    }
    if (mode == "thread-throw") {
        vl::start_thread("vl-probe-fail", [] { throw std::runtime_error("probe thread failure"); }).join_for(30);
        vl::log_info("probe: main thread went on");
        vl::mark_clean_shutdown();
        vl::request_program_shutdown("probe");
        idle.join_for(30);
        end_normally(0);
    }
    if (mode == "segv") {
        fault_on_an_unmapped_page();
    }
    if (mode == "abort") {
        std::abort();
    }
    if (mode == "sigint") {
        interrupt_from_the_console();
        // The interrupt is handled on the console's own thread, which ends the process.
        std::this_thread::sleep_for(30s);
        return 3;
    }
    if (mode == "console") {
        vl::init_console_buffer();
        vl::write("error", "coloured only on a terminal");
        vl::write_serial_rx("*1,2,3\r\n");
        vl::request_program_shutdown("probe");
        idle.join_for(30);
        vl::mark_clean_shutdown();
        end_normally(0);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    vl::set_base_path(argv[1]);
    vl::configure_logging();
    try {
        return run(argv[2]);
    } catch (...) {
        vl::exit_on_uncaught_main_thread_failure(std::current_exception());
    }
}
