// The whole program's own costs, on the real program in a folder of its own, with the simulated
// unit drilling on a pseudo-terminal and the stand-in service taking the uploads on loopback:
//
//   start-up   process start to the main window's first frame on a 1,000,000-row job, at most
//              twice what it takes on an empty job (the boot logo's 1 s pause is in both);
//   idle CPU   the program connected and storing a packet every 6 s, each tab selected in turn
//              and left alone: at most 2 % of one core on any tab (process CPU time from
//              /proc/PID/stat over the window);
//   stalls     on the 1,000,000-row job, through start-up and every tab change, no gap of more
//              than 100 ms in the UI thread's event loop once the window is presented. Before
//              that the program states its own: the boot logo's 1 s pause, the window being
//              built hidden with every tab, and the wait of up to 5 s for the acquisition thread.
//
//   vl_bench_VL_StartupIdleBench [--rows N] [--runs N] [--settle S] [--window S] [--no-idle] [--keep DIR]
//                                [--profile FILE]
//
// --keep leaves each run's folder (program, job, log, console, probe report) under DIR; --profile
// runs the program of the idle run under `perf record` into FILE, with monotonic time stamps that
// match the probe's, so that a stall's samples can be picked out with `perf report --time`.
// The program run is `VesperlineBenchProbe`: the program's own entry point and libraries with the
// measuring probe of bench/probe added (its header says what it does), copied alone into a new
// folder per run like an installation, with the resource files and a param.txt that points it at
// the unit and the service. The job of N rows is made once with the simulated well and kept under
// the build folder (bench-jobs/); each run works on a copy.
#include "charts/VL_ChromatographStore.h"
#include "core/runtime/VL_Numbers.h"
#include "simunit/VL_SimJob.h"
#include "support/VL_ChildProcess.h"
#include "support/VL_TempDir.h"

#include "VL_BenchRun.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vl;
using Clock = std::chrono::steady_clock;

constexpr double STARTUP_GOAL_RATIO = 2.0;
constexpr double IDLE_GOAL_PERCENT = 2.0;
constexpr double STALL_GOAL_MS = 100.0;

fs::path bin_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

/// Waits, polling, until `ready` holds or `seconds` have passed.
template <class Ready>
bool wait_until(Ready ready, double seconds, std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

/// Whether something listens on TCP port `port` (IPv4 or IPv6), read from /proc/net without touching it.
bool port_listening(int port) {
    const std::string hex = fmt::format(":{:04X}", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(read_file(table));
        for (std::string line; std::getline(lines, line);) {
            const auto w = words(line);
            // local_address is the second field and st the fourth; 0A is LISTEN.
            if (w.size() > 3 && w[1].ends_with(hex) && w[3] == "0A") {
                return true;
            }
        }
    }
    return false;
}

/// The program serves ports 7777 and 8888, so only one copy may run at a time on this computer:
/// waits (at most 15 minutes) until no other program holds them.
void wait_for_free_ports() {
    if (!port_listening(7777) && !port_listening(8888)) {
        return;
    }
    fmt::print("  waiting for ports 7777 and 8888, which another program holds ...\n");
    std::fflush(stdout);
    if (!wait_until([] { return !port_listening(7777) && !port_listening(8888); }, 900,
                    std::chrono::milliseconds(500))) {
        throw std::runtime_error("ports 7777 and 8888 stayed taken for 15 minutes");
    }
}

/// The job of `rows` rows of the simulated well, made once into the build folder's bench-jobs/.
fs::path cached_job(std::int64_t rows) {
    const fs::path dir = bin_dir().parent_path() / "bench-jobs";
    const fs::path db = dir / fmt::format("simwell-{}.db", rows);
    if (fs::exists(db)) {
        return db;
    }
    fs::create_directories(dir);
    fmt::print("  making the {}-row job once into {} ...\n", rows, db.string());
    std::fflush(stdout);
    const fs::path partial = dir / fmt::format("simwell-{}.db.making", rows);
    fs::remove(partial);
    sim::JobConfig config;
    config.rows = rows;
    sim::write_ready_made_job(partial, config);
    backfill_vl_chromatograph_from_packets(partial);
    fs::rename(partial, db);
    return db;
}

/// What one run of the program reported.
struct RunReport {
    double startup_s = 0;          // process start to the first frame of the main window
    double bootstrap_s = 0;        // process start to the application object (the logo pause included)
    double longest_before_ms = 0;  // the window built hidden and the wait for the acquisition thread
    double longest_after_ms = 0;
    std::vector<std::string> stalls_after;  // "TAB at MS ms: MS ms"
    struct Tab {
        std::string name;
        double seconds = 0;
        double cpu_seconds = 0;
        std::int64_t packets = 0;
    };
    std::vector<Tab> tabs;
    bool connected = false;
    bool served_ports = false;  // false: another program took 7777 or 8888 first, and the run is not like a real one
};

class Bench {
public:
    Bench(double settle, double window, fs::path keep, fs::path profile)
        : settle_(settle), window_(window), keep_(std::move(keep)), profile_(std::move(profile)) {}

    void start_service() {
        const fs::path log = services_.path() / "standin.log";
        service_ = std::make_unique<test::ChildProcess>(
            bin_dir() / "VesperlineStandIn",
            std::vector<std::string>{"--ca-out", (services_.path() / "corvane_ca.pem").string()}, log,
            services_.path());
        const bool up = wait_until([&] { return read_file(log).find("G_PublisherKey ") != std::string::npos; }, 60,
                                   std::chrono::milliseconds(20));
        if (!up) {
            throw std::runtime_error("the stand-in service did not start: " + read_file(log));
        }
        std::istringstream lines(read_file(log));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("G_CORVANE_HOST ") || line.starts_with("G_PublisherKey ")) {
                service_lines_ += line + "\n";
            }
        }
    }

    std::size_t service_posts() const {
        const std::string log = read_file(services_.path() / "standin.log");
        std::size_t n = 0;
        for (std::size_t at = log.find("POST "); at != std::string::npos; at = log.find("POST ", at + 1)) {
            ++n;
        }
        return n;
    }

    /// One run of the program on an empty job (`job_rows` 0) or a copy of the cached job.
    RunReport run(std::int64_t job_rows, bool cycle_tabs) {
        test::TempDir install;
        fs::path dir = install.path();
        if (!keep_.empty()) {
            dir = keep_ / fmt::format("run-{}-{}{}", ++runs_, job_rows, cycle_tabs ? "-tabs" : "");
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        fs::copy_file(bin_dir() / "VesperlineBenchProbe", dir / "Vesperline");
        fs::create_directories(dir / "DB");
        fs::copy(fs::path(VL_SOURCE_DIR) / "resources", dir / "DEPENDENT", fs::copy_options::recursive);
        fs::remove_all(dir / "DEPENDENT" / "windows");
        fs::copy_file(services_.path() / "corvane_ca.pem", dir / "DEPENDENT" / "corvane_ca.pem");
        if (job_rows > 0) {
            fs::copy_file(cached_job(job_rows), dir / "DB" / "vesperline.db");
        }
        const fs::path link = dir / "unit";
        std::ofstream(dir / "DEPENDENT" / "param.txt") << "G_ExtraSerialPorts " << link.string() << "\n"
                                                       << service_lines_;

        // The unit drills on from the job's last packet, as it would after a restart of the program.
        test::ChildProcess unit(bin_dir() / "VesperlineSimUnit",
                                {"--link", link.string(), "--job", "DEMO1", "--skip", std::to_string(job_rows)},
                                dir / "simunit.log", dir);
        if (!wait_until([&] { return fs::exists(link); }, 120, std::chrono::milliseconds(20))) {
            throw std::runtime_error("the simulated unit did not start: " + read_file(dir / "simunit.log"));
        }

        const fs::path report = dir / "probe.txt";
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "VL_PROBE_OUT=" + report.string()};
        if (cycle_tabs) {
            env.push_back(fmt::format("VL_PROBE_TABS={},{}", settle_, window_));
        }
        std::vector<std::string> command{(dir / "Vesperline").string()};
        if (cycle_tabs && !profile_.empty()) {
            // The UI thread's stalls are found in the profile by their monotonic times in probe.txt.
            command.insert(command.begin(), {"/usr/bin/perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-F", "499",
                                             "--call-graph", "dwarf,32768", "-o", profile_.string()});
        }
        wait_for_free_ports();
        test::ChildProcess program(command.front(), {command.begin() + 1, command.end()}, dir / "console.txt", dir,
                                   env);
        const double limit = cycle_tabs ? 180.0 + 11.0 * (settle_ + window_) : 120.0;
        const bool done = wait_until(
            [&] { return read_file(report).find("\ndone") != std::string::npos || !program.running(); }, limit);
        const std::string text = read_file(report);
        if (!done || text.find("\ndone") == std::string::npos) {
            throw std::runtime_error(fmt::format("the program did not finish its run; report:\n{}\nlog tail:\n{}", text,
                                                 tail(read_file(dir / "vesperline.log"), 3000)));
        }
        if (profile_.empty() || !cycle_tabs) {
            program.kill_and_reap();
        } else {
            program.terminate(std::chrono::minutes(10), SIGINT);  // perf writes the profile out
        }
        unit.terminate();
        RunReport r = parse(text, program.started());
        const std::string log = read_file(dir / "vesperline.log");
        r.served_ports = log.find("listening on 127.0.0.1:7777") != std::string::npos &&
                         log.find("listening on 127.0.0.1:8888") != std::string::npos;
        return r;
    }

private:
    static std::string tail(const std::string& text, std::size_t n) {
        return text.size() <= n ? text : text.substr(text.size() - n);
    }

    /// The probe's stamps are nanoseconds on the monotonic clock, which the steady clock reads.
    static RunReport parse(const std::string& text, Clock::time_point started) {
        const std::int64_t started_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
        RunReport r;
        std::int64_t app_ns = 0;
        std::istringstream lines(text);
        auto seconds_since_start = [started_ns](const std::string& ns) {
            return static_cast<double>(parse_int(ns).value_or(0) - started_ns) / 1e9;
        };
        for (std::string line; std::getline(lines, line);) {
            const auto w = words(line);
            if (w.empty()) {
                continue;
            }
            const auto number = [&](std::size_t i) { return i < w.size() ? parse_double(w[i]).value_or(0) : 0.0; };
            if (w[0] == "app" && w.size() > 1) {
                r.bootstrap_s = seconds_since_start(w[1]);
                app_ns = parse_int(w[1]).value_or(0);
            } else if (w[0] == "presented" && w.size() > 1) {
                r.startup_s = seconds_since_start(w[1]);
            } else if (w[0] == "longest" && w.size() > 2) {
                (w[1] == "before" ? r.longest_before_ms : r.longest_after_ms) = number(2);
            } else if (w[0] == "stall" && w.size() > 4 && w[1] == "after") {
                const double at_ms = number(2);
                const double monotonic = (static_cast<double>(app_ns) + at_ms * 1e6) / 1e9;
                r.stalls_after.push_back(fmt::format("{} at {} ms: {} ms (monotonic {:.3f} to {:.3f} s)", w[4], w[2],
                                                     w[3], monotonic, monotonic + number(3) / 1e3));
            } else if (w[0] == "connected" && w.size() > 2) {
                r.connected = true;
            } else if (w[0] == "cpu" && w.size() > 5) {
                r.tabs.push_back({w[2], number(3), number(4), parse_int(w[5]).value_or(0)});
            }
        }
        return r;
    }

    double settle_;
    double window_;
    fs::path keep_;
    fs::path profile_;
    int runs_ = 0;
    test::TempDir services_;
    std::unique_ptr<test::ChildProcess> service_;
    std::string service_lines_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string joined(const std::vector<double>& v, int decimals) {
    std::string out;
    for (const double x : v) {
        out += (out.empty() ? "" : " ") + format_fixed(x, decimals);
    }
    return out;
}

std::string thousands(std::int64_t n) {
    std::string digits = std::to_string(n);
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), ",");
    }
    return digits;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t rows = 1'000'000;
    int runs = 3;
    double settle = 2.0;
    double window = 12.0;  // two packets of the unit on every tab
    bool idle = true;
    fs::path keep;
    fs::path profile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--rows") {
            rows = parse_int(value()).value_or(rows);
        } else if (a == "--runs") {
            runs = static_cast<int>(parse_int(value()).value_or(runs));
        } else if (a == "--settle") {
            settle = parse_double(value()).value_or(settle);
        } else if (a == "--window") {
            window = parse_double(value()).value_or(window);
        } else if (a == "--keep") {
            keep = fs::absolute(value());
        } else if (a == "--profile") {
            profile = fs::absolute(value());
        } else if (a == "--no-idle") {
            idle = false;
        } else {
            fmt::print(
                stderr,
                "usage: {} [--rows N] [--runs N] [--settle S] [--window S] [--no-idle] [--keep DIR] [--profile FILE]\n",
                argv[0]);
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    const std::string job_name = fmt::format("{}-row job", thousands(rows));
    try {
        fmt::print(
            "The program's start-up, idle CPU and UI-thread stalls (offscreen), the simulated unit on a pty, "
            "the stand-in service on loopback\n");
        std::fflush(stdout);
        cached_job(rows);
        Bench bench(settle, window, keep, profile);
        bench.start_service();

        std::vector<double> empty_s;
        std::vector<double> full_s;
        std::vector<RunReport> full_runs;
        bool ports_taken = false;
        for (int i = 0; i < runs; ++i) {
            const RunReport empty = bench.run(0, false);
            empty_s.push_back(empty.startup_s);
            full_runs.push_back(bench.run(rows, false));
            full_s.push_back(full_runs.back().startup_s);
            ports_taken = ports_taken || !empty.served_ports || !full_runs.back().served_ports;
        }
        const double ratio = median(full_s) / median(empty_s);
        fmt::print("Start to the main window's first frame, median of {} runs (each run in s):\n", runs);
        fmt::print("  {:<22} {:>7.3f} s  ({})\n", "empty job", median(empty_s), joined(empty_s, 3));
        fmt::print("  {:<22} {:>7.3f} s  ({}): ratio {:.2f} (goal at most {}) {}\n", job_name, median(full_s),
                   joined(full_s, 3), ratio, format_shortest(STARTUP_GOAL_RATIO),
                   bench::verdict(ratio <= STARTUP_GOAL_RATIO));
        std::fflush(stdout);

        if (idle) {
            full_runs.push_back(bench.run(rows, true));
            const RunReport& r = full_runs.back();
            fmt::print("Idle CPU on the {}, connected: each tab {} s after {} s of settling{}\n", job_name,
                       format_shortest(window), format_shortest(settle),
                       r.connected ? "" : " (NOT CONNECTED: no packet was stored)");
            double highest = 0;
            for (const auto& tab : r.tabs) {
                const double percent = tab.seconds > 0 ? 100.0 * tab.cpu_seconds / tab.seconds : 0.0;
                highest = std::max(highest, percent);
                fmt::print("  {:<22} {:>5.2f} % of one core, {} packets stored (goal at most {} %) {}\n", tab.name,
                           percent, tab.packets, format_shortest(IDLE_GOAL_PERCENT),
                           bench::verdict(percent <= IDLE_GOAL_PERCENT));
            }
            fmt::print("  {:<22} {:>5.2f} % over {} tabs, {} posts taken by the service in all runs: {}\n", "highest",
                       highest, r.tabs.size(), bench.service_posts(),
                       bench::verdict(highest <= IDLE_GOAL_PERCENT && r.tabs.size() == 11 && r.connected));
        }

        for (const auto& r : full_runs) {
            ports_taken = ports_taken || !r.served_ports;
        }
        if (ports_taken) {
            fmt::print(
                "  NOTE: in some run another program held port 7777 or 8888, so the program served neither "
                "console nor WITS; run again when the ports are free\n");
        }
        double longest_after = 0;
        double longest_before = 0;
        double bootstrap = 0;
        std::vector<std::string> over;
        for (const auto& r : full_runs) {
            longest_after = std::max(longest_after, r.longest_after_ms);
            longest_before = std::max(longest_before, r.longest_before_ms);
            bootstrap = std::max(bootstrap, r.bootstrap_s);
            for (const auto& s : r.stalls_after) {
                over.push_back(s);
            }
        }
        fmt::print(
            "Longest UI-thread stall on the {} once the window is presented, through start-up{}: {:.1f} ms "
            "(goal at most {} ms) {}\n",
            job_name, idle ? " and every tab change" : "", longest_after, format_shortest(STALL_GOAL_MS),
            bench::verdict(longest_after <= STALL_GOAL_MS));
        for (const auto& s : over) {
            fmt::print("  gap of 50 ms or more: {}\n", s);
        }
        fmt::print(
            "  stated by the program, before the window is presented: process start to the application "
            "object (the 1 s logo pause in it) up to {:.3f} s; the hidden window's build and the wait for the "
            "acquisition thread, longest gap {:.1f} ms\n",
            bootstrap, longest_before);
    } catch (const std::exception& e) {
        fmt::print("vl_bench_VL_StartupIdleBench: {}\n", e.what());
        return 1;
    }
    return 0;
}
