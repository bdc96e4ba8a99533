// Entry point of Vesperline: log first, then the switches, the single-instance check, and the
// program itself. A failure escaping the main thread is a crash: report, exit code 1, no
// exit-time step. Otherwise the exit-time steps run and the process leaves at once, so that
// detached threads cannot run into static objects being destroyed.
#include "app/VL_Startup.h"
#include "core/runtime/VL_Log.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    vl::configure_logging();
    int exit_code = 1;
    try {
        vl::apply_startup_command_line_args(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
        vl::enforce_single_instance_or_exit();
        exit_code = vl::run_application_with_gui(argc, argv);
    } catch (...) {
        vl::exit_on_uncaught_main_thread_failure(std::current_exception());
    }
    vl::run_exit_time_steps();
    std::_Exit(exit_code);
}
