// VesperlineSimUnit: a simulated gas detector on a pseudo-terminal, drilling a well. The device
// path goes to standard error (and, with --print-path, as the first line of standard output);
// control lines on standard input make it misbehave ("help" lists them).

#include "simunit/VL_SimUnit.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace vl;
using namespace vl::sim;

// Printed whole to standard output by --help and to standard error after a bad option. The
// defaults quoted here are plain text, so a changed initialiser in the unit's or the well's
// configuration has to be carried over by hand.
constexpr std::string_view USAGE = R"(usage: VesperlineSimUnit [options]

The unit:
  --serial N            unit serial (default 5123); 0-999 send the 24-field gas packet
  --job TEXT            job number sent with the serial (default JOB1; empty for none)
  --layout enhanced|standard   force a gas packet layout
  --ktx                 answer the probe as the KTX sensor module
  --packet-number N     number of the first gas packet (default 1, or skip + 1)
  --clock-offset SEC    the unit's clock ahead (+) or behind (-) of the well's time
  --joined-caret        send WITS lines as "^serial,..." instead of "^,serial,..."
The well:
  --seed N              the well (default 1)
  --start "YYYY-MM-DD HH:MM:SS"   local time of the well's first packet (default: now,
                        less the skipped packets)
  --skip N              drill N packets unsent first, to carry on after a ready-made job
  --depth FT            hole depth at the start (default 2500)
  --pumps N             pumps in service, 1 to 3 (default 2)
  --trip-every FT       new hole between trips (default 1500; 0 never trips)
  --cycle-sec S         chromatograph cycle length (default 240)
Running:
  --speed X             simulated seconds per real second (default 1)
  --manual              send packets only on the control line "step"
  --link PATH           keep a symbolic link at PATH to the device, across a vanish too
  --print-path          print the device path as the first line of standard output
  --corrupt-rate P      spoil this share (0 to 1) of the packet lines
  --split               split writes at random byte positions
  --silent              start silent
  --log PATH            write the log to PATH
  --help                this text
)";

// Read end first, write end second. It is global because a signal handler gets no context of its
// own; both ends are -1 until main opens the pipe.
int g_signal_pipe[2] = {-1, -1};

// Only wakes the poll in main, as write is one of the few calls allowed inside a signal handler.
// The byte's value is never looked at: that the pipe has become readable is the whole message.
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
}

// What the command line asked for. The unit part is handed to the constructor; silent, split and
// the corrupt rate are applied through setters once the unit exists.
struct Options {
    UnitConfig unit;
    // This flag and the next tell a value that was given from a default. With --skip 100
    // --packet-number 1 the numbering stays at 1, though 1 is also the default.
    bool start_given = false;
    bool packet_number_given = false;
    bool print_path = false;
    bool silent = false;
    bool split = false;
    double corrupt_rate = 0;
    std::string log_path;
};

// Never returns, so callers may use a parsed value right after their check. Exit code 2 marks a
// bad command line; failures at startup give 1.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "VesperlineSimUnit: " << message << "\n" << USAGE;
    std::exit(2);  // NOLINT(concurrency-mt-unsafe): options are read before any thread starts
}

// Reads the options left to right, a repeated one overriding the earlier, then fills in the
// defaults that depend on other options. The views in args point into argv, which outlives them.
Options parse_options(int argc, char** argv) {
    Options o;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Takes the next argument and moves i onto it, so the loop's own increment then steps past
        // it. The argument is taken as it stands, even with a leading dash: in "--clock-offset
        // -60" the -60 is a value, not an option.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= args.size()) {
                fail(fmt::format("{} needs a value", a));
            }
            return args[++i];
        };
        auto integer = [&]() {
            const auto text = value();
            const auto v = parse_int(text);
            if (!v) {
                fail(fmt::format("{} needs a whole number, not '{}'", a, text));
            }
            return *v;
        };
        auto real = [&]() {
            const auto text = value();
            const auto v = parse_finite(text);
            if (!v) {
                fail(fmt::format("{} needs a number, not '{}'", a, text));
            }
            return *v;
        };
        if (a == "--help" || a == "-h") {
            std::cout << USAGE;
            std::exit(0);  // NOLINT(concurrency-mt-unsafe): options are read before any thread starts
        } else if (a == "--serial") {
            // Out-of-range numbers are pulled to the nearest limit without a message: 12000
            // becomes 9999 and -5 becomes 0.
            o.unit.serial = static_cast<int>(std::clamp<std::int64_t>(integer(), 0, 9999));
        } else if (a == "--job") {
            o.unit.job = std::string(value());
        } else if (a == "--layout") {
            const auto v = value();
            if (v != "enhanced" && v != "standard") {
                fail("--layout takes enhanced or standard");
            }
            o.unit.layout = v == "enhanced" ? GasLayout::Enhanced : GasLayout::Standard;
        } else if (a == "--ktx") {
            o.unit.identity = Identity::Ktx;
        } else if (a == "--packet-number") {
            o.unit.first_packet_number = integer();
            o.packet_number_given = true;
        } else if (a == "--clock-offset") {
            o.unit.clock_offset_sec = integer();
        } else if (a == "--joined-caret") {
            o.unit.joined_wits_caret = true;
        } else if (a == "--seed") {
            // A negative seed is accepted and wraps: -1 becomes 18446744073709551615.
            o.unit.well.seed = static_cast<std::uint64_t>(integer());
        } else if (a == "--start") {
            const auto v = value();
            const auto t = parse_date_time(v);
            if (!t) {
                fail(fmt::format("--start needs \"YYYY-MM-DD HH:MM:SS\", not '{}'", v));
            }
            o.unit.well.start = *t;
            o.start_given = true;
        } else if (a == "--skip") {
            o.unit.skip_packets = std::max<std::int64_t>(0, integer());
        } else if (a == "--depth") {
            o.unit.well.start_depth_ft = std::max(0.0, real());
        } else if (a == "--pumps") {
            o.unit.well.pump_count = static_cast<int>(std::clamp<std::int64_t>(integer(), 1, 3));
        } else if (a == "--trip-every") {
            o.unit.well.trip_interval_ft = std::max(0.0, real());
        } else if (a == "--cycle-sec") {
            o.unit.well.cg_cycle_sec = std::max(12.0, real());
        } else if (a == "--speed") {
            o.unit.speed = real();
            // Refused rather than clamped, because the packet interval is divided by this factor.
            if (o.unit.speed <= 0) {
                fail("--speed must be above 0");
            }
        } else if (a == "--manual") {
            o.unit.pacing = Pacing::Manual;
        } else if (a == "--link") {
            o.unit.link = std::filesystem::path(std::string(value()));
        } else if (a == "--print-path") {
            o.print_path = true;
        } else if (a == "--corrupt-rate") {
            o.corrupt_rate = std::clamp(real(), 0.0, 1.0);
        } else if (a == "--split") {
            o.split = true;
        } else if (a == "--silent") {
            o.silent = true;
        } else if (a == "--log") {
            o.log_path = std::string(value());
        } else {
            fail(fmt::format("unknown option '{}'", a));
        }
    }
    // Done after the loop so that the order of --skip and --start doesn't matter. The start is
    // moved back by the time the skipped packets cover, which brings the first packet sent to
    // about the present: 100 packets at an interval of 10 s would put the start 1000 s ago. A
    // fraction of a second is dropped.
    if (!o.start_given) {
        const auto interval = o.unit.well.packet_interval_sec;
        const auto back = static_cast<std::int64_t>(static_cast<double>(o.unit.skip_packets) * interval);
        o.unit.well.start = civil_from_seconds(civil_seconds(local_civil_time(now())) - back);
    }
    // Numbers carry on from the skipped packets: --skip 100 makes the first one sent 101, and no
    // skip gives 1.
    if (!o.packet_number_given) {
        o.unit.first_packet_number = o.unit.skip_packets + 1;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    if (!options.log_path.empty()) {
        open_log_file(options.log_path);
    }
    // The pipe must exist before the handlers are installed, since they write to it.
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return 1;
    }
    // One action serves both stop signals. SIGPIPE is ignored so that a reader closing our output
    // makes a write fail instead of killing the process.
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The unit gets its own copy of the configuration; the one in options is still read below for
    // the start message.
    SimUnit unit(options.unit);
    unit.set_device_listener([](const std::string& device) {
        std::cerr << (device.empty() ? std::string("device gone") : "device " + device) << std::endl;
    });
    // Set before the start so that the very first packets already obey them.
    unit.set_silent(options.silent);
    unit.set_split(options.split);
    unit.set_fault_rate(options.corrupt_rate);
    try {
        unit.start();
    } catch (const std::exception& e) {
        std::cerr << "VesperlineSimUnit: " << e.what() << std::endl;
        return 1;
    }
    // The flush matters: a script waiting on a pipe for the path would otherwise see nothing until
    // the buffer filled.
    if (options.print_path) {
        std::cout << unit.device_path() << std::endl;
    }
    const auto& w = options.unit.well;
    // Goes to standard error, leaving standard output to the path and the answers. A forced layout
    // wins over the one the serial implies.
    std::cerr << fmt::format(
                     "Simulated unit SN {} ({} packets) drilling from {:.0f} ft, seed {}, speed {}x{}; "
                     "type help for the control lines\n",
                     serial_text(options.unit.serial),
                     options.unit.layout.value_or(layout_for_serial(options.unit.serial)) == GasLayout::Enhanced
                         ? "41-field"
                         : "24-field",
                     w.start_depth_ft, w.seed, format_shortest(options.unit.speed),
                     options.unit.pacing == Pacing::Manual ? ", manual" : "")
              << std::flush;

    bool stdin_open = true;
    // Bytes read but not yet ended by a newline. If "sta" arrives and then "tus\nstep 2\n", the
    // lines run are "status" and "step 2".
    std::string pending;
    while (true) {
        // poll skips a negative descriptor, which is how standard input is left out once it has
        // closed; otherwise its end of file would wake the loop without pause.
        pollfd fds[2] = {{g_signal_pipe[0], POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            // A signal interrupts poll itself; the retry then finds the handler's byte in the
            // pipe.
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Looked at before standard input, so a stop signal wins over control lines still waiting.
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents == 0) {
            continue;
        }
        char buffer[4096];
        const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // Without a console the unit runs on until it is signalled.
            stdin_open = false;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        bool quit = false;
        std::size_t end = 0;
        // One read may hold several lines or none, so each complete line is cut off the front and
        // run in turn.
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line(trim(std::string_view(pending).substr(0, end)));
            pending.erase(0, end + 1);
            // Handled here because ending the program is not the unit's business; lines after it
            // in the same read are dropped.
            if (line == "quit" || line == "exit") {
                quit = true;
                break;
            }
            std::cout << run_control_line(unit, line) << std::flush;
        }
        if (quit) {
            break;
        }
    }
    // Closes the device and removes the link before main returns; the destructor would do the
    // same.
    unit.stop();
    return 0;
}
