// VesperlineEndurance: repeatable endurance and fault runs of the whole program.
//
//   VesperlineEndurance days [--days N | --packets N] [--day-packets N] [--rss-growth PCT]
//                            [--settle-days D] [--slack N] [--dir DIR]
//       N simulated days of packets (30 by default: 432,000) through the program in this process
//       on a driven clock, the main window open and uploads going to the stand-in service; checks
//       every packet stored once and memory, threads and open files flat after the first day.
//       --day-packets squeezes a day into fewer packets for the sampling (the short form), and
//       --rss-growth PCT (5 by default) allows a short run's warm-up more growth after its first day;
//       --settle-days D (1 by default) takes the highest figures of the first D days as the baseline,
//       and --slack N (2 by default) is how many threads and open files may come after it.
//   VesperlineEndurance kills [--count N] [--seed S] [--dir DIR]
//       N kills (SIGKILL) of the program at seeded random moments, restarting it each time.
//   VesperlineEndurance together [--count ROUNDS] [--dir DIR]
//       Acquisition and uploads while another thread generates LAS, recalculates the lag and
//       switches the job database away and back, ROUNDS times (for the thread checker).
//   VesperlineEndurance faults [--dir DIR]
//       A full disk, a database locked by another program, the unit unplugged and plugged in, a
//       dead service and a clock that steps: each reported, and logging resumes by itself.
//
// The program serves the fixed local ports 7777 and 8888: each run refuses to start while they
// are taken. Exit code 0 when every check passed.
#include "endurance/VL_EnduranceDays.h"
#include "endurance/VL_EnduranceFaults.h"
#include "endurance/VL_EnduranceKills.h"
#include "endurance/VL_EnduranceTogether.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int usage() {
    std::fputs(
        "usage: VesperlineEndurance days [--days N | --packets N] [--day-packets N] [--rss-growth PCT]\n"
        "                                [--settle-days D] [--slack N] [--dir DIR]\n"
        "       VesperlineEndurance kills [--count N] [--seed S] [--dir DIR]\n"
        "       VesperlineEndurance together [--count ROUNDS] [--dir DIR]\n"
        "       VesperlineEndurance faults [--dir DIR]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vl::endurance;
    // Options come in pairs; a mode or an option that is not known makes nothing, not even a folder.
    if (argc < 2 || argc % 2 != 0) {
        return usage();
    }
    const std::string mode = argv[1];
    if (mode != "days" && mode != "kills" && mode != "work" && mode != "together" && mode != "faults") {
        return usage();
    }
    // The program's own window runs off-screen unless a display was chosen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe): no thread runs yet
    std::string dir;
    long long days = 30, packets = 0, day_packets = 14'400, count = 200, seed = 1;
    double rss_growth_percent = 5.0;
    double settle_days = 1.0;
    int slack = 2;
    std::string program_dir;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--dir") {
            dir = value;
        } else if (option == "--days") {
            days = std::atoll(value);
        } else if (option == "--rss-growth") {
            rss_growth_percent = std::atof(value);
        } else if (option == "--settle-days") {
            settle_days = std::atof(value);
        } else if (option == "--slack") {
            slack = std::atoi(value);
        } else if (option == "--day-packets") {
            day_packets = std::atoll(value);
        } else if (option == "--packets") {
            packets = std::atoll(value);
        } else if (option == "--count") {
            count = std::atoll(value);
        } else if (option == "--seed") {
            seed = std::atoll(value);
        } else if (option == "--program-dir") {
            program_dir = value;
        } else {
            return usage();
        }
    }
    if (mode != "work") {
        if (const auto taken = program_ports_taken()) {
            std::fprintf(stderr, "VesperlineEndurance: %s\n", taken->c_str());
            return 3;
        }
    }
    // A run in a folder of its own removes it when it passes; a failed run keeps it to be read.
    const bool own_dir = dir.empty() && mode != "work";
    int code = 1;
    try {
        if (own_dir) {
            dir = make_run_dir("vl-endurance-" + mode, mode != "kills").string();
        }
        // argv for the program's application object: the executable's name only.
        int app_argc = 1;
        if (mode == "days") {
            DaysOptions options;
            options.days = days;
            options.packets = packets;
            options.day_packets = day_packets;
            options.limits.rss_growth = rss_growth_percent / 100.0;
            options.limits.settle_days = settle_days;
            options.limits.thread_slack = slack;
            options.limits.fd_slack = slack;
            options.dir = dir;
            code = run_days(options, app_argc, argv);
        } else if (mode == "kills") {
            KillOptions options;
            options.count = static_cast<int>(count);
            options.seed = static_cast<std::uint64_t>(seed);
            options.dir = dir;
            code = run_kills(options);
        } else if (mode == "work") {
            code = run_kill_target(dir, app_argc, argv);
        } else if (mode == "together") {
            code = run_together(dir, static_cast<int>(count), app_argc, argv);
        } else if (mode == "faults") {
            code = run_faults(dir, app_argc, argv);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VesperlineEndurance: %s\n", e.what());
        code = 1;
    }
    if (own_dir && code == 0) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    } else if (own_dir) {
        std::printf("The run's folder is kept: %s\n", dir.c_str());
    }
    std::fflush(stdout);
    // Detached threads of the program may still run: leave without destroying static objects.
    std::_Exit(code);
}
