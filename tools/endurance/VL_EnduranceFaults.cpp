#include "endurance/VL_EnduranceFaults.h"

#include "endurance/VL_EnduranceRun.h"

#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Sqlite.h"
#include "service/VL_CorvaneServer.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include <sys/resource.h>

namespace vl::endurance {

namespace {

using namespace std::chrono_literals;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

/// One fault's verdict, printed as it is reached.
struct Faults {
    std::vector<std::string> problems;
    void check(bool ok, const std::string& what) {
        say(fmt::format("  {} {}", ok ? "ok  " : "FAIL", what));
        if (!ok) {
            problems.push_back(what);
        }
    }
};

/// New text of the log since `from` bytes (the log is cut only past 4 MB, far beyond a fault run).
std::string log_since(std::size_t from) {
    const std::string text = read_file(get_log_file_path());
    return from < text.size() ? text.substr(from) : std::string();
}

std::size_t log_size() {
    return read_file(get_log_file_path()).size();
}

/// Waits until the program has taken every step of the stored gas packet `key`: its lag run
/// opens the job with a two-minute busy time-out, longer than a fault check waits.
bool packet_settled(std::int64_t key) {
    const std::string line = fmt::format("Stored Vesperline packet PktKey={} ", key);
    return wait_real([&] { return log_since(0).find(line) != std::string::npos; }, 30s);
}

/// Feeds packets until one is stored (the key after the largest stored), at most `tries` groups.
bool logging_resumes(InProcessProgram& program, int tries = 20) {
    for (int i = 0; i < tries; ++i) {
        const std::int64_t next = program.max_key() + 1;
        if (program.feed_packet(next, 3s)) {
            return true;
        }
    }
    return false;
}

/// Packet groups sent while a fault lasts: nothing is waited for but the clock's interval.
void feed_through_fault(InProcessProgram& program, int groups) {
    for (int i = 0; i < groups; ++i) {
        program.unit().step(1);
        program.clock().advance(6.0);
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace

int run_faults(const fs::path& dir, int argc, char** argv) {
    RunOptions options;
    options.dir = dir;
    InProcessProgram program(options);
    say("endurance faults in " + program.dir().string());
    Faults faults;
    const int driven = program.run(argc, argv, [&] {
        if (!program.wait_connected()) {
            faults.check(false, "the program connected to the unit");
            return 1;
        }
        for (std::int64_t key = 1; key <= 30; ++key) {
            if (!program.feed_packet(key)) {
                faults.check(false, "packets stored before the faults");
                return 1;
            }
        }
        const fs::path db = program.db();
        faults.check(packet_settled(30), "the last packet before the faults is fully processed");

        say("database locked by another program:");
        {
            const std::size_t mark = log_size();
            const std::int64_t before = program.max_key();
            // A second connection takes the exclusive lock, as another program with the job
            // open would, and keeps it until told to let go.
            std::promise<void> release;
            std::atomic<bool> locked{false};
            std::thread holder([&, released = release.get_future()] {
                Database other(db, 5.0, Database::Mode::ReadWrite);
                other.exec("BEGIN EXCLUSIVE");
                locked = true;
                released.wait();
                other.exec("COMMIT");
            });
            faults.check(wait_real([&] { return locked.load(); }, 10s), "another connection holds the exclusive lock");
            feed_through_fault(program, 3);
            // The first insert of the group waits out its 30 s busy time-out, then gives up.
            faults.check(
                wait_real([&] { return log_since(mark).find("database is locked") != std::string::npos; }, 90s),
                "a row that cannot be stored is reported in the log");
            release.set_value();
            holder.join();
            faults.check(logging_resumes(program), "logging resumes once the lock is released");
            say(fmt::format("  packets lost while locked: {} of 3", 3 - (program.max_key() - before - 1)));
        }

        say("unit unplugged and plugged in again:");
        {
            program.console().clear_recent();
            program.unit().vanish();
            faults.check(wait_real(
                             [&] {
                                 program.clock().advance(1.0);
                                 return program.console().recent_has("Rescanning for Vesperline");
                             },
                             30s, 5ms),
                         "the lost unit is reported and the port closed");
            program.console().clear_recent();
            program.unit().reappear();
            faults.check(program.wait_connected(), "the unit is found again");
            faults.check(logging_resumes(program), "logging resumes on the unit's return");
        }

        say("dead service:");
        {
            const std::size_t posts = program.posts_received();
            program.standin().send_line("vanish");
            // Five minutes of packets without a successful post.
            for (int i = 0; i < 60; ++i) {
                program.feed_packet(program.max_key() + 1, 3s);
            }
            faults.check(wait_real(
                             [&] {
                                 program.clock().advance(1.0);
                                 return corvane_collect_connection_lost();
                             },
                             30s, 5ms),
                         "the lost service is noticed (the bad_internet alarm's condition)");
            program.standin().send_line("reappear");
            faults.check(wait_real(
                             [&] {
                                 program.feed_packet(program.max_key() + 1, 3s);
                                 return !corvane_collect_connection_lost() && program.posts_received() > posts;
                             },
                             60s, 1ms),
                         "uploads resume once the service is back");
        }

        say("clock steps back an hour, then forward two:");
        for (const double step : {-3600.0, 7200.0}) {
            const std::size_t mark = log_size();
            program.clock().step_wall(step);
            const bool stored = logging_resumes(program) && logging_resumes(program);
            faults.check(stored, fmt::format("packets are stored after a step of {:+.0f} s", step));
            faults.check(wait_real(
                             [&] {
                                 program.feed_packet(program.max_key() + 1, 3s);
                                 return log_since(mark).find("SETTIME") != std::string::npos;
                             },
                             30s, 1ms),
                         "the step is reported and the unit's clock set again (SETTIME)");
        }

        say("full disk:");
        {
            // The files may grow no further: every write past their size fails as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            program.console().clear_recent();
            const auto size = fs::file_size(db);
            rlimit full = old;
            full.rlim_cur = size;
            ::setrlimit(RLIMIT_FSIZE, &full);
            const std::int64_t before = program.max_key();
            feed_through_fault(program, 40);
            const bool stopped = program.max_key() < before + 40;
            ::setrlimit(RLIMIT_FSIZE, &old);
            faults.check(stopped, "a full disk stops the inserts");
            faults.check(program.console().recent_has("Packet NOT stored"),
                         "the failed inserts are reported on the console (the log cannot grow either)");
            faults.check(logging_resumes(program), "logging resumes once there is room again");
        }
        return faults.problems.empty() ? 0 : 1;
    });
    for (const auto& p : faults.problems) {
        say("FAIL: " + p);
    }
    const bool passed = driven == 0 && faults.problems.empty();
    say(passed ? "endurance faults: passed" : "endurance faults: FAILED");
    return passed ? 0 : 1;
}

}  // namespace vl::endurance
