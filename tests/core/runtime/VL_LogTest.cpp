// The log: record layout, the size limit and its trim, crash reports, and, in a child process,
// what each way of ending the program leaves in the log and as its exit code.
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <atomic>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vl {
namespace {

using test::read_text;
using test::write_text;

#if defined(_WIN32)
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

/// Numbered lines of `width` bytes each (line feed included) until `bytes` are reached.
std::string numbered_lines(std::size_t bytes, std::size_t width = 100) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        // Pads the line with `x`, leaving one place for the line feed, so that each full line has
        // exactly `width` bytes.
        line.resize(width - 1, 'x');
        out += line + '\n';
    }
    // Cuts the last line to reach the exact size, then ends it with a line feed again. For 1050
    // bytes there are ten lines of 100 and one of 50. `bytes` must not be 0, since back() needs a
    // character.
    out.resize(bytes);
    out.back() = '\n';
    return out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits would be counted as
    // well.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Log, RecordLayoutNamesLevelModuleAndFunction) {
    test::TempDir dir;
    open_log_file(dir / "vesperline.log");
    log_warning("disk nearly full");
    log_info("two\nlines");
    close_log_file();
    // With no log open a record is dropped quietly; it neither fails nor opens the file again.
    log_info("after close: dropped");

    const std::string text = read_text(dir / "vesperline.log");
    const std::regex first(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} WARNING VL_LogTest - TestBody: disk nearly full)");
    EXPECT_TRUE(std::regex_search(text, first)) << text;
    // The line feed inside the message stays as it is; only the end of the record takes the
    // platform's form.
    EXPECT_NE(text.find(" INFO VL_LogTest - TestBody: two\nlines" + std::string(kLineEnd)), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST(Log, TrimKeepsTheNewestWholeLinesWithinTheLimit) {
    struct Case {
        const char* name;
        std::string content;
        std::int64_t limit;
        std::string expected;
    };
    const std::string five_mb = numbered_lines(5'000'000);
    const std::string at_limit = numbered_lines(LOG_MAX_BYTES);
    // With no line feed in the part to be kept there is no whole line to start from, so the last
    // LOG_MAX_BYTES bytes stay and just the first 10 go.
    const std::string no_lf(LOG_MAX_BYTES + 10, 'y');
    // This makes 110 bytes against a limit of 100. The tail is 99 `z` and the line feed; dropping
    // everything up to that line feed would leave an empty file, so the tail is kept whole.
    const std::string lf_only_last = std::string(10, '\n') + std::string(99, 'z') + '\n';
    // The cut falls into a line longer than the piece that a trim reads at once.
    const std::string long_line = numbered_lines(1000) + std::string(LOG_TRIM_BUFFER_BYTES * 3, 'w') + '\n' +
                                  numbered_lines(LOG_MAX_BYTES - 100'000);
    // Gives the expected result in the simplest way: take the last `limit` bytes and drop the
    // remainder of the line in which they begin. Without a line feed, npos + 1 is 0 and the tail
    // is kept whole.
    const auto after_first_lf = [](const std::string& s, std::size_t limit) {
        const std::string tail = s.substr(s.size() - limit);
        return tail.substr(tail.find('\n') + 1);
    };
    const Case cases[] = {
        {"5 MB of lines", five_mb, LOG_MAX_BYTES, after_first_lf(five_mb, LOG_MAX_BYTES)},
        {"exactly the limit", at_limit, LOG_MAX_BYTES, at_limit},
        {"no line feed in the tail", no_lf, LOG_MAX_BYTES, no_lf.substr(10)},
        {"only the last byte is a line feed", lf_only_last, 100, lf_only_last.substr(10)},
        {"a line longer than the piece read at once", long_line, LOG_MAX_BYTES,
         after_first_lf(long_line, LOG_MAX_BYTES)},
        {"no limit", "abc\ndef\n", 0, "abc\ndef\n"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto file = dir / "vesperline.log";
        write_text(file, c.content);
        // A limit of 0 stands for no limit and leaves the file as it was.
        trim_log_file_to_max_bytes(file, c.limit);
        const std::string got = read_text(file);
        EXPECT_EQ(got.size(), c.expected.size()) << c.name;
        // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of text; the
        // sizes above give the first hint.
        EXPECT_TRUE(got == c.expected) << c.name;
    }
    // The 5 MB case: whole lines, the newest kept, within the limit.
    const std::string& cut = cases[0].expected;
    EXPECT_LE(cut.size(), static_cast<std::size_t>(LOG_MAX_BYTES));
    EXPECT_TRUE(cut.starts_with("line "));
    EXPECT_TRUE(five_mb.ends_with(cut));

    // Trimming a file that is not there must neither fail nor create it.
    trim_log_file_to_max_bytes(dir / "missing.log", 10);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.log"));
}

TEST(Log, SizeCheckBeforeEachRecordTrimsOnlyAFileOverTheLimit) {
    test::TempDir dir;
    const auto file = dir / "vesperline.log";
    // Exactly at the limit, which does not yet count as over it.
    write_text(file, numbered_lines(LOG_MAX_BYTES));
    open_log_file(file);

    // At the limit the trim finds nothing to cut: the record is appended.
    log_info("first after the limit");
    const auto grown = std::filesystem::file_size(file);
    EXPECT_GT(grown, static_cast<std::uintmax_t>(LOG_MAX_BYTES));

    // Now over it: the oldest lines go before the next record is written.
    log_info("second after the limit");
    close_log_file();
    const std::string text = read_text(file);
    // The size is checked before a record is written, so the file may exceed the limit by the
    // record itself; 200 bytes allow for that.
    EXPECT_LE(text.size(), static_cast<std::size_t>(LOG_MAX_BYTES) + 200);
    EXPECT_TRUE(text.starts_with("line ")) << text.substr(0, 40);
    // The first record was among the newest text at the time of the trim and so outlives it.
    EXPECT_NE(text.find("first after the limit"), std::string::npos);
    EXPECT_TRUE(text.ends_with("second after the limit" + std::string(kLineEnd)));
}

TEST(Log, ACutLeavesRoomSoThatTheRecordsAfterItAreNotCutAgain) {
    // Cutting back to the limit itself would make every later record read and rewrite the whole
    // file: once the log is full, each packet's records would cost megabytes of disk traffic.
    test::TempDir dir;
    const auto file = dir / "vesperline.log";
    write_text(file, numbered_lines(LOG_MAX_BYTES + 1000));
    open_log_file(file);
    log_info("after the cut");
    const auto cut = std::filesystem::file_size(file);
    EXPECT_LE(cut, static_cast<std::uintmax_t>(LOG_MAX_BYTES - LOG_TRIM_HEADROOM_BYTES) + 200);
    // The beginning holds the number of the oldest line left. Another cut would remove that line
    // and change this text.
    const std::string first_line = read_text(file).substr(0, 40);

    // Each of these records takes fewer than 80 bytes, under 80,000 in all. They must fit into
    // LOG_TRIM_HEADROOM_BYTES, or the file would rightly be cut again.
    for (int i = 0; i < 1000; ++i) {
        log_info("record " + std::to_string(i) + " of a full log");
    }
    close_log_file();
    const std::string text = read_text(file);
    EXPECT_EQ(text.substr(0, 40), first_line) << "the records after the cut cut the file again";
    EXPECT_GT(text.size(), cut);
    EXPECT_LE(text.size(), static_cast<std::size_t>(LOG_MAX_BYTES));
    EXPECT_NE(text.find("record 999 of a full log"), std::string::npos);
}

TEST(Log, RecordsFromManyThreadsNeverInterleaveAcrossTheTrim) {
    test::TempDir dir;
    const auto file = dir / "vesperline.log";
    // Only 2000 bytes are left, while the 200 records take at least 131 bytes each, over 26,000 in
    // all. The limit is therefore passed while the threads are writing.
    write_text(file, numbered_lines(LOG_MAX_BYTES - 2000));
    open_log_file(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                log_info("thread " + std::to_string(t) + " record " + std::to_string(i) + " " + std::string(60, '.'));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    close_log_file();
    const std::string text = read_text(file);
    EXPECT_LE(text.size(), static_cast<std::size_t>(LOG_MAX_BYTES) + 200);
    // The records are written inside a lambda but are expected under the name of the enclosing
    // function, TestBody.
    const std::regex record(R"(^\d{4}-.* INFO VL_LogTest - TestBody: thread \d record \d+ \.{60}$)");
    // Each record is whole on a line of its own and ends with the platform's line end.
    const std::string_view line_end_before_lf = kLineEnd.substr(0, kLineEnd.size() - 1);
    std::size_t records = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The numbered lines laid down beforehand do not contain this word and are passed over.
        if (line.find(" record ") != std::string::npos) {
            // getline() removes the line feed alone, so on Windows a CR is left. It is checked and
            // cut off before the match; elsewhere this part is empty.
            EXPECT_TRUE(line.ends_with(line_end_before_lf)) << line;
            line.resize(line.size() - line_end_before_lf.size());
            EXPECT_TRUE(std::regex_match(line, record)) << line;
            ++records;
        }
    }
    // Not one record may be lost to the trim, since all of them are newer than the numbered lines.
    EXPECT_EQ(records, 200u);
}

TEST(Log, CrashReportListsThreadsTheirStacksAndTheApplicationState) {
    test::TempDir dir;
    open_log_file(dir / "vesperline.log");
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    const auto idle = start_thread("vl-test-idle", [&] {
        started = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Waits until the thread is really in its loop, so that the report finds it running.
    while (!started) {
        std::this_thread::yield();
    }
    // A callback that throws must not end the report: its message goes into the heading of the
    // application state, and the rest is still written.
    set_runtime_diagnostics_callback([]() -> std::string { throw std::runtime_error("state gone"); });

    // The last argument asks for the stacks of the threads. The exception is passed as a pointer,
    // and a null one leaves out the exception lines, as the second report shows.
    const std::string report =
        verbose_exit_log("test report", 3, std::make_exception_ptr(std::invalid_argument("bad value")), true);
    // Removed before the second report, which expects no section on the application state.
    set_runtime_diagnostics_callback({});
    // The thread leaves its loop only when this is set, so it has to come before the join.
    release = true;
    idle.join_for(10);
    close_log_file();

    EXPECT_TRUE(report.starts_with(std::string(72, '=') +
                                   "\nVESPERLINE VERBOSE EXIT / CRASH LOG\nreason='test report'\n"
                                   "exit_code=3\ntimestamp="))
        << report;
    EXPECT_TRUE(report.ends_with("\n" + std::string(72, '=')));
    EXPECT_NE(report.find("\nexception_type=std::invalid_argument\nexception_value=bad value\n"), std::string::npos);
    EXPECT_NE(report.find("\n--- runtime diagnostics ---\npid="), std::string::npos);
    EXPECT_NE(report.find("\nruntime=Qt "), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(\nthreads_active=\d+\n)")));
    const std::regex listed(R"(\n  thread: name='vl-test-idle' ident=(\d+) daemon=True alive=True\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, listed)) << report;
    // The number from the thread list is used to look for the stack's header, so both must mean
    // the same thread.
    const std::string ident = m[1];
    EXPECT_NE(report.find("\n--- application state (callback failed: state gone) ---\n"), std::string::npos);
    // Every thread's stack, under a header naming it; the idle thread is asleep in its loop.
    const auto stacks = report.find("\n--- thread stacks ---\n");
    ASSERT_NE(stacks, std::string::npos);
    const auto header = report.find("\n--- thread 'vl-test-idle' ident=" + ident + " daemon=True ---\n#0 ");
    EXPECT_GT(header, stacks) << report.substr(stacks);

    const std::string log = read_text(dir / "vesperline.log");
    // The whole report is one CRITICAL record: the time and level stand before its first line
    // only.
    EXPECT_NE(log.find(" CRITICAL VL_Log - verbose_exit_log: " + std::string(72, '=') + "\nVESPERLINE VERBOSE"),
              std::string::npos);

    const std::string plain = verbose_exit_log("no stacks", 0, nullptr, false);
    EXPECT_EQ(plain.find("--- thread stacks ---"), std::string::npos);
    EXPECT_EQ(plain.find("exception_type="), std::string::npos);
    EXPECT_EQ(plain.find("application state"), std::string::npos);
}

// --- Ways of ending, in a child process -------------------------------------------------------

struct ProbeRun {
    // Has a meaning only when `crashed` is false; a process that died of a fault has no exit code
    // of its own.
    int exit_code = -1;
    bool crashed = false;
    std::string log;
    std::string err;
};

/// Runs the probe in `dir`, on a log of `seed_bytes` numbered lines when that is not 0.
ProbeRun run_probe(const test::TempDir& dir, const std::string& mode, std::size_t seed_bytes = 0) {
    if (seed_bytes > 0) {
        // Laid down before the child starts, so that the probe finds an old log and has to deal
        // with its size.
        write_text(dir / "vesperline.log", numbered_lines(seed_bytes));
    }
    QProcess probe;
    probe.setProgram(QString::fromStdString(std::string(VL_BIN_DIR) + "/vl_exit_probe"));
    probe.setArguments({QString::fromStdString(dir.path().string()), QString::fromStdString(mode)});
    probe.start();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a time-out is recorded and
    // the run is still read.
    EXPECT_TRUE(probe.waitForFinished(60'000)) << mode;
    ProbeRun run;
    run.crashed = probe.exitStatus() == QProcess::CrashExit;
    run.exit_code = probe.exitCode();
    run.err = probe.readAllStandardError().toStdString();
    // Read after the child has ended, so that the notes written on its way out are included.
    run.log = read_text(dir / "vesperline.log");
    return run;
}

// Heading of the shutdown note. The tests count it, because an end must leave one note, and a
// fatal fault none.
const std::string kShutdown = "VESPERLINE PROGRAM SHUTDOWN";

TEST(LogExit, RegularEndsWriteOneShutdownNote) {
    struct Case {
        const char* mode;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    };
    // For `race` the expected text stops after `racer `: it does not matter whose note was
    // written, only that there is just one. `unclean` still ends with code 0 but adds a crash
    // report without stacks.
    const Case cases[] = {
        {"stop",
         {"exit_code=0", "reason=program shutdown requested", "--- application state at shutdown ---",
          "log_shutdown_note: probe_state=1", "log_shutdown_note: probe_mode=on"},
         {"CRASH LOG"}},
        {"quit", {"exit_code=0", "reason=clean shutdown (atexit)"}, {"CRASH LOG"}},
        {"unclean",
         {"exit_code=0", "reason=process ended without a clean shutdown", "CRASH LOG",
          "reason='process ended without a clean shutdown (exit-time step)'"},
         {"--- thread stacks ---"}},
        {"race", {"exit_code=0", "reason=racer "}, {"CRASH LOG"}},
    };
    for (const auto& c : cases) {
        // A folder for each mode keeps the notes of one run out of the counts of the next.
        test::TempDir dir;
        // Only `stop` begins with 5 MB of old text, so its two notes must also survive in a log
        // that has to be cut.
        const ProbeRun run = run_probe(dir, c.mode, std::string(c.mode) == "stop" ? 5'000'000 : 0);
        EXPECT_FALSE(run.crashed) << c.mode;
        EXPECT_EQ(run.exit_code, 0) << c.mode;
        EXPECT_EQ(count_of(run.log, "VESPERLINE PROGRAM STARTUP"), 1u) << c.mode;
        EXPECT_EQ(count_of(run.log, kShutdown), 1u) << c.mode << "\n" << run.log;
        for (const auto& e : c.expected) {
            EXPECT_NE(run.log.find(e), std::string::npos) << c.mode << ": " << e;
        }
        for (const auto& a : c.absent) {
            EXPECT_EQ(run.log.find(a), std::string::npos) << c.mode << ": " << a;
        }
    }
}

TEST(LogExit, ABigLogIsCutBeforeTheStartupNote) {
    test::TempDir dir;
    const ProbeRun run = run_probe(dir, "quit", 5'000'000);
    EXPECT_TRUE(run.log.starts_with("line ")) << run.log.substr(0, 40);
    const auto startup = run.log.find("VESPERLINE PROGRAM STARTUP");
    ASSERT_NE(startup, std::string::npos);
    // Everything before the note is old text. It is already within the limit, so the cut came
    // before the note and not after it.
    EXPECT_LE(run.log.substr(0, startup).size(), static_cast<std::size_t>(LOG_MAX_BYTES));
    EXPECT_NE(run.log.find("log_file=" + (dir / "vesperline.log").string()), std::string::npos);
}

TEST(LogExit, UncaughtMainThreadFailureOrInterruptEndsWithOneAndAFullReport) {
    struct Case {
        const char* mode;
        const char* type;
        const char* reason;
    };
    const Case cases[] = {
        {"main-throw", "exception_type=std::runtime_error\nexception_value=probe main failure",
         "reason='uncaught main-thread exception (main-thread failure hook)'"},
        {"terminate", "exception_type=std::logic_error\nexception_value=escaped a noexcept function",
         "reason='uncaught main-thread exception (std::terminate on thread 'main')'"},
        {"sigint", "exception_type=vl::ConsoleInterrupt", "reason='uncaught main-thread exception (console interrupt"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const ProbeRun run = run_probe(dir, c.mode);
        // Even std::terminate must become an orderly end with exit code 1 and not the death of the
        // process by a signal.
        EXPECT_FALSE(run.crashed) << c.mode;
        EXPECT_EQ(run.exit_code, 1) << c.mode;
        EXPECT_EQ(count_of(run.log, kShutdown), 1u) << c.mode;
        EXPECT_NE(run.log.find("exit_code=1" + std::string(kLineEnd)), std::string::npos) << c.mode;
        // The line end behind the text matters: the note gives the bare reason, while the report
        // adds in brackets the way by which the failure arrived.
        EXPECT_NE(run.log.find("reason=uncaught main-thread exception" + std::string(kLineEnd)), std::string::npos);
        EXPECT_NE(run.log.find(c.type), std::string::npos) << c.mode << "\n" << run.log;
        EXPECT_NE(run.log.find(c.reason), std::string::npos) << c.mode;
        EXPECT_NE(run.log.find("--- thread 'main' ident="), std::string::npos) << c.mode;
        EXPECT_NE(run.log.find("--- thread 'vl-probe-idle' ident="), std::string::npos) << c.mode;
        // The report goes to standard error as well as to the log.
        EXPECT_NE(run.err.find("VESPERLINE VERBOSE EXIT / CRASH LOG"), std::string::npos) << c.mode;
        // The crash path runs no exit-time step.
        EXPECT_EQ(run.log.find("probe: exit-time steps"), std::string::npos) << c.mode;
    }
}

TEST(LogExit, FailureOnAnotherThreadIsReportedAndTheProgramGoesOn) {
    test::TempDir dir;
    const ProbeRun run = run_probe(dir, "thread-throw");
    EXPECT_FALSE(run.crashed);
    // The process itself ends with 0, because its main thread finished normally. The exit_code=1
    // checked below belongs to the note about the failed thread.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_of(run.log, kShutdown), 1u);
    const auto note = run.log.find("reason=uncaught exception in thread 'vl-probe-fail'");
    const auto report = run.log.find("reason='uncaught exception in thread 'vl-probe-fail' (thread failure hook)'");
    const auto went_on = run.log.find("probe: main thread went on");
    ASSERT_NE(note, std::string::npos) << run.log;
    ASSERT_NE(report, std::string::npos);
    // The order is the short note first, then the full report, then the main thread's next
    // message.
    EXPECT_LT(note, report);
    EXPECT_LT(report, went_on);
    EXPECT_NE(run.log.find("exit_code=1" + std::string(kLineEnd)), std::string::npos);
    EXPECT_NE(run.log.find("exception_value=probe thread failure"), std::string::npos);
    EXPECT_NE(run.log.find("--- thread 'vl-probe-fail' ident="), std::string::npos);
    // The exit-time steps still run at the regular end, yet they add no second shutdown note, as
    // the count above shows.
    EXPECT_NE(run.log.find("probe: exit-time steps"), std::string::npos);
}

TEST(LogExit, FatalFaultAppendsEveryThreadsStackToTheLog) {
    struct Case {
        const char* mode;
        const char* fault;  // as the report names it
        bool crashed;       // else the process ends with exit code 3 (Windows' abort)
    };
#if defined(_WIN32)
    const Case cases[] = {
        {"segv", "EXCEPTION_ACCESS_VIOLATION", true},
        {"abort", "abort", false},
    };
    // The system's debugging library reads no symbols of a mingw build: frames are module and offset.
    const std::string own_frame = "vl_exit_probe.exe+0x";
#else
    const Case cases[] = {
        {"segv", "SIGSEGV", true},
        {"abort", "SIGABRT", true},
    };
    const std::string own_frame = "vl_exit_probe(";
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        test::TempDir dir;
        // The start-up note takes the log over its limit, so the running program trims it while the
        // fault handler holds its own handle on the file; the report still lands in the trimmed log.
        const ProbeRun run = run_probe(dir, c.mode, LOG_MAX_BYTES - 300);
        EXPECT_EQ(run.crashed, c.crashed);  // the process still dies of the fault
        // The exit code is compared only where the process ended by itself.
        if (!c.crashed) {
            EXPECT_EQ(run.exit_code, 3);
        }
        // The first line is no longer number 0, which proves that the running program did trim the
        // log.
        EXPECT_TRUE(run.log.starts_with("line ") && !run.log.starts_with("line 0 ")) << run.log.substr(0, 40);
        const auto startup = run.log.find("VESPERLINE PROGRAM STARTUP");
        const auto fault = run.log.find(std::string("VESPERLINE FATAL FAULT: ") + c.fault);
        // If the start-up note is missing, `startup` is npos and substr() would throw; the smaller
        // value gives an empty text instead.
        ASSERT_NE(fault, std::string::npos) << run.log.substr(std::min(startup, run.log.size()));
        EXPECT_LT(startup, fault);
        EXPECT_LE(fault, static_cast<std::size_t>(LOG_MAX_BYTES) + 200);
        // This search and those after it start at the fault's heading, so text written earlier in
        // the log cannot satisfy them.
        EXPECT_NE(run.log.find(" UTC pid=", fault), std::string::npos);
        const auto faulting = run.log.find("(faulting) ---", fault);
        ASSERT_NE(faulting, std::string::npos) << run.log.substr(fault);
        // The faulting stack must reach a frame of the probe itself and not stop in system
        // libraries.
        EXPECT_NE(run.log.find(own_frame, faulting), std::string::npos) << run.log.substr(fault);
        EXPECT_NE(run.log.find("'vl-probe-idle'", fault), std::string::npos) << run.log.substr(fault);
        // A fatal fault leaves its own report in place of a shutdown note.
        EXPECT_EQ(count_of(run.log, kShutdown), 0u);
    }
}

}  // namespace
}  // namespace vl
