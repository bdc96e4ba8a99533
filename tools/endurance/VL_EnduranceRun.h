#pragma once
// The whole program in this process, as its own entry point starts it (hooks, bootstrap, main
// window, acquisition thread, local servers, uploads, alarm timer), on a clock the driver moves,
// with the simulated unit on a pseudo-terminal and the stand-in service as a child process on a
// loopback port of its own. The driver runs on a thread of its own while the main thread runs
// the program's event loop.

#include "endurance/VL_EnduranceKit.h"
#include "support/VL_ManualClock.h"

#include "core/runtime/VL_Console.h"
#include "simunit/VL_SimUnit.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>

namespace vl::endurance {

/// Counts console lines that contain watched texts and keeps the latest few lines (all of them
/// would grow with the run and spoil the memory figures).
class ConsoleWatch {
public:
    void on_line(std::string_view style, std::string_view text);
    /// Lines seen so far that contain `part` (among the kept ones and the counted texts).
    bool recent_has(const std::string& part) const;
    /// Forgets the kept lines, so that `recent_has` sees only what comes after.
    void clear_recent();
    std::string recent_text() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> recent_;
};

struct RunOptions {
    /// The installation folder; made fresh when empty.
    fs::path dir;
    /// More lines of DEPENDENT/param.txt.
    std::string extra_param;
    bool uploads = true;
    std::uint64_t well_seed = 1;
    /// Rows of a ready-made job of the same well that the unit carries on from (0: a new job).
    int ready_rows = 0;
};

class InProcessProgram {
public:
    explicit InProcessProgram(RunOptions options);
    ~InProcessProgram();

    /// Runs the program on this thread (the main thread) and `driver` on another; once the driver
    /// returns, the program is asked to stop and its event loop ends. The driver's result, or 1
    /// when the program could not start.
    int run(int argc, char** argv, const std::function<int()>& driver);

    /// Moves the clock in small steps until the program is connected to the unit (real time
    /// at most `limit`).
    bool wait_connected(std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// The unit sends its next packet group (gas, sensor, WITS) and the clock moves on by the
    /// packet interval; then waits until the gas packet is stored as key `expected_key`, nudging
    /// the clock by 0.1 s every 5 ms of real waiting (repaid from the next interval). False when it is not stored
    /// within `limit`.
    bool feed_packet(std::int64_t expected_key, std::chrono::milliseconds limit = std::chrono::seconds(30));
    /// The largest stored packet key, through the driver's own connection; -1 when the database
    /// cannot be read.
    std::int64_t max_key();
    /// The key of the newest stored gas packet as the live values hold it (0 before the first).
    std::int64_t live_key();
    /// Clock nudges so far (seconds the clock was moved while a packet waited).
    double nudged_seconds() const { return nudged_; }

    fs::path dir() const { return dir_; }
    fs::path db() const;
    test::ManualClock& clock() { return *clock_; }
    sim::SimUnit& unit() { return *unit_; }
    test::ChildProcess& standin() { return *standin_; }
    std::string standin_host() const { return host_; }
    ConsoleWatch& console() { return watch_; }
    /// POST lines the stand-in has printed.
    std::size_t posts_received() const;

private:
    fs::path dir_;
    std::string host_;
    std::unique_ptr<test::ManualClock> clock_;
    std::unique_ptr<test::ChildProcess> standin_;
    std::unique_ptr<sim::SimUnit> unit_;
    ConsoleWatch watch_;
    ConsoleMirror mirror_;
    double nudged_ = 0;
    double owed_ = 0;
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace vl::endurance
