#include "endurance/VL_EnduranceDays.h"

#include "endurance/VL_EnduranceRun.h"

#include "core/runtime/VL_Shutdown.h"
#include "service/VL_CorvaneServer.h"
#include "service/VL_Https.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace vl::endurance {

namespace {

constexpr std::int64_t PACKETS_PER_DAY = 14'400;  // one every 6 s

/// Lets the uploads catch up before a sample. Driven a thousand times faster than the unit sends,
/// the queue now and then backs up and every upload thread holds a connection of its own; a sample
/// taken then counts a burst of the fast run, not growth.
void wait_for_uploads_to_drain() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (corvane_queue_length() + corvane_uploads_in_progress() > 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

// A sanitizer's shadow memory and freed-memory quarantine make resident memory no measure of the
// program's own: such a build judges threads and open files only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif

FlatVerdict judge_flat(const std::vector<DaySample>& samples, const FlatLimits& limits) {
    FlatVerdict verdict;
    if (samples.empty() || samples.back().day <= limits.settle_days) {
        verdict.problems.push_back("no sample after the warm-up: nothing to compare");
        return verdict;
    }
    // The first day's highest figures are the baseline: the upload threads and the caches start
    // during it, and a sample in between may catch memory just given back.
    DaySample base;
    for (const DaySample& s : samples) {
        verdict.peak_rss_mb = std::max(verdict.peak_rss_mb, s.figures.rss_mb);
        if (kJudgeMemory && s.figures.rss_mb > limits.max_rss_mb) {
            verdict.problems.push_back(fmt::format("day {:.2f}: resident memory {:.1f} MB above {:.0f} MB", s.day,
                                                   s.figures.rss_mb, limits.max_rss_mb));
        }
        if (s.day <= limits.settle_days) {
            base.day = std::max(base.day, s.day);
            base.figures.rss_mb = std::max(base.figures.rss_mb, s.figures.rss_mb);
            base.figures.threads = std::max(base.figures.threads, s.figures.threads);
            base.figures.fds = std::max(base.figures.fds, s.figures.fds);
        }
    }
    for (const DaySample& s : samples) {
        if (s.day <= limits.settle_days) {
            continue;
        }
        verdict.rss_growth = std::max(verdict.rss_growth, s.figures.rss_mb / base.figures.rss_mb - 1.0);
        verdict.thread_growth = std::max(verdict.thread_growth, s.figures.threads - base.figures.threads);
        verdict.fd_growth = std::max(verdict.fd_growth, s.figures.fds - base.figures.fds);
    }
    if (kJudgeMemory && verdict.rss_growth > limits.rss_growth) {
        verdict.problems.push_back(
            fmt::format("resident memory grew {:.1f} % over the warm-up's highest (limit {:.1f} %)",
                        verdict.rss_growth * 100, limits.rss_growth * 100));
    }
    if (verdict.thread_growth > limits.thread_slack) {
        verdict.problems.push_back(fmt::format("threads grew by {} over the warm-up's most (limit {})",
                                               verdict.thread_growth, limits.thread_slack));
    }
    if (verdict.fd_growth > limits.fd_slack) {
        verdict.problems.push_back(fmt::format("open files grew by {} over the warm-up's most (limit {})",
                                               verdict.fd_growth, limits.fd_slack));
    }
    return verdict;
}

int run_days(const DaysOptions& options, int argc, char** argv) {
    const std::int64_t day = std::max<std::int64_t>(1, options.day_packets);
    const std::int64_t total = options.packets > 0 ? options.packets : options.days * day;
    const std::int64_t sample_every = std::max<std::int64_t>(1, day / options.samples_per_day);
    RunOptions run_options;
    run_options.dir = options.dir;
    InProcessProgram program(run_options);
    say(fmt::format("endurance days: {} packets ({:.2f} simulated days, {:.2f} judged days of {} packets) in {}", total,
                    static_cast<double>(total) / PACKETS_PER_DAY, static_cast<double>(total) / static_cast<double>(day),
                    day, program.dir().string()));

    std::vector<DaySample> samples;
    std::vector<std::string> problems;
    const auto started = std::chrono::steady_clock::now();
    const int driven = program.run(argc, argv, [&] {
        if (!program.wait_connected()) {
            problems.push_back("the program never connected to the unit");
            return 1;
        }
        for (std::int64_t key = 1; key <= total; ++key) {
            if (!program.feed_packet(key)) {
                problems.push_back(fmt::format("packet {} was not stored (largest key {})", key, program.max_key()));
                return 1;
            }
            if (key % sample_every == 0) {
                wait_for_uploads_to_drain();
                DaySample s{static_cast<double>(key) / static_cast<double>(day), own_figures()};
                // Up to eight upload connections wait between posts, more or fewer from one moment
                // to the next; the files judged are the others.
                const auto kept = static_cast<int>(kept_https_connection_count());
                s.figures.fds -= kept;
                const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                say(fmt::format(
                    "day {:6.2f}: rss {:6.1f} MB (heap {:.1f} used, {:.1f} free), threads {:3}, files {:3} (+{} "
                    "kept), queue {:4}, dropped {:7}, {:.0f} packets/s",
                    s.day, s.figures.rss_mb, s.figures.heap_used_mb, s.figures.heap_free_mb, s.figures.threads,
                    s.figures.fds, kept, corvane_queue_length(), corvane_dropped_record_count(),
                    static_cast<double>(key) / real));
                samples.push_back(s);
            }
        }
        return 0;
    });
    const double real_sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (driven != 0) {
        problems.push_back("the run did not complete");
    }

    // Every packet stored once: as many rows as packets, keys 1..N, each simulated moment once.
    const fs::path db = program.db();
    const auto rows = query_db_int(db, "SELECT COUNT(*) FROM VLPackets");
    const auto keys = query_db_int(
        db, "SELECT COUNT(DISTINCT PktKey) FROM VLPackets WHERE PktKey BETWEEN 1 AND " + std::to_string(total));
    const auto moments = query_db_int(db, "SELECT COUNT(DISTINCT PacketDate || ' ' || PacketTime) FROM VLPackets");
    const auto sensors = query_db_int(db, "SELECT COUNT(*) FROM VLSensors");
    const auto wits = query_db_int(db, "SELECT COUNT(*) FROM VLWits");
    say(fmt::format("stored: {} packets, {} distinct keys in 1..{}, {} distinct moments, {} sensor rows, {} WITS rows",
                    rows.value_or(-1), keys.value_or(-1), total, moments.value_or(-1), sensors.value_or(-1),
                    wits.value_or(-1)));
    if (rows != total || keys != total || moments != total) {
        problems.push_back("the packets are not stored exactly once each");
    }
    // The first WITS line comes before the first gas packet, which it would belong to.
    if (sensors.value_or(0) < total || wits.value_or(0) < total - 1) {
        problems.push_back("sensor or WITS lines are missing");
    }
    const std::size_t posts = program.posts_received();
    say(fmt::format("uploads: {} posts received by the stand-in, {} records dropped from a full queue", posts,
                    corvane_dropped_record_count()));
    if (posts == 0) {
        problems.push_back("no upload reached the stand-in service");
    }
    say(fmt::format("real time {:.0f} s ({:.0f} packets/s), clock nudged {:.1f} s in all", real_sec,
                    static_cast<double>(total) / real_sec, program.nudged_seconds()));

    const FlatVerdict verdict = judge_flat(samples, options.limits);
    say(fmt::format("after day one: resident memory +{:.1f} %, threads +{}, files +{}; peak {:.1f} MB",
                    verdict.rss_growth * 100, verdict.thread_growth, verdict.fd_growth, verdict.peak_rss_mb));
    problems.insert(problems.end(), verdict.problems.begin(), verdict.problems.end());
    for (const auto& p : problems) {
        say("FAIL: " + p);
    }
    say(problems.empty() ? "endurance days: passed" : "endurance days: FAILED");
    return problems.empty() ? 0 : 1;
}

}  // namespace vl::endurance
