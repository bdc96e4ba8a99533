/*
 * Runs the whole program in this process and loads it from two threads at once. The driver steps
 * the simulated unit and moves the clock so that packets keep arriving, while a second thread
 * makes a LAS file, recalculates the lag and switches to another job and back, once per round. The
 * two share the program and the flag `done`, which the second thread sets after its last round to
 * end the packet stream. Success is then judged from the counts of finished steps and the rows
 * found in both databases.
 */
#include "endurance/VL_EnduranceTogether.h"

#include "endurance/VL_EnduranceRun.h"

#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "lag/VL_Lag.h"
#include "las/VL_DatabaseSwitch.h"
#include "las/VL_LasGenerate.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace vl::endurance {

namespace {

using namespace std::chrono_literals;

// Flushed line by line, so the output shows how far a run got even when it ends abruptly.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int run_together(const fs::path& dir, int rounds, int argc, char** argv) {
    RunOptions options;
    options.dir = dir;
    options.ready_rows = 1500;  // enough hole for a LAS file from the start
    InProcessProgram program(options);
    say("endurance together in " + program.dir().string());
    std::vector<std::string> problems;
    // Plain integers suffice: the feature thread alone changes them, and they are read only after
    // it has been joined.
    int las = 0, recalculated = 0, switched = 0;
    std::int64_t in_second = 0;
    const int driven = program.run(argc, argv, [&] {
        if (!program.wait_connected()) {
            problems.push_back("the program never connected to the unit");
            return 1;
        }
        std::atomic<bool> done{false};
        std::thread features([&] {
            for (int round = 0; round < rounds; ++round) {
                const fs::path db = get_database_path();
                if (generate_las(LasExportOptions{}, {}).outcome == LasGenerationResult::Outcome::Produced) {
                    ++las;
                }
                logged("recalculation", [&] {
                    if (calculate_all_lag(db) == LagRunResult::Saved) {
                        ++recalculated;
                    }
                });
                // Away to a second job and back, as START NEW DATABASE and OPEN OLD DATABASE do.
                // Each job takes packets before the next switch (the unit is realigned first).
                for (const char* job : {"second.db", "vesperline.db"}) {
                    const fs::path path = get_db_dir() / job;
                    // The count before the switch is the baseline: with 1500 rows the wait below
                    // ends at 1502. A database that cannot be read, such as a second job not made
                    // yet, counts as 0.
                    const std::int64_t rows = query_db_int(path, "SELECT COUNT(*) FROM VLPackets", 0.5).value_or(0);
                    switched += activate_database_core(job);
                    wait_real(
                        [&] {
                            return query_db_int(path, "SELECT COUNT(*) FROM VLPackets", 0.5).value_or(0) >= rows + 2;
                        },
                        60s, 50ms);
                }
            }
            done = true;
        });
        // Packets all the while: after a switch the unit is realigned, so any new key counts.
        while (!done) {
            // The key is taken before the step, otherwise a packet stored at once would look like
            // no change.
            const std::int64_t key = program.live_key();
            program.unit().step(1);
            program.clock().advance(6.0);
            // Gives up after 5 s and sends the next packet, so one lost in a switch cannot stall
            // the stream; `done` ends the last wait early.
            wait_real([&] { return program.live_key() != key || done; }, 5s, 200us);
        }
        features.join();
        in_second = query_db_int(get_db_dir() / "second.db", "SELECT COUNT(*) FROM VLPackets").value_or(0);
        return 0;
    });
    const auto in_first = query_db_int(get_db_dir() / "vesperline.db", "SELECT COUNT(*) FROM VLPackets").value_or(0);
    say(
        fmt::format("{} rounds: {} LAS files, {} recalculations, {} switches; {} packets in the first job, {} in the "
                    "second",
                    rounds, las, recalculated, switched, in_first, in_second));
    if (driven != 0 || las != rounds || recalculated != rounds || switched != 2 * rounds) {
        problems.push_back("a step failed");
    }
    // The first job starts with 1500 ready-made rows, so exactly 1500 means that nothing new was
    // stored.
    if (in_first <= options.ready_rows || in_second == 0) {
        problems.push_back("packets were not stored in both jobs");
    }
    for (const auto& p : problems) {
        say("FAIL: " + p);
    }
    say(problems.empty() ? "endurance together: passed" : "endurance together: FAILED");
    return problems.empty() ? 0 : 1;
}

}  // namespace vl::endurance
