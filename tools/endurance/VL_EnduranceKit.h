#pragma once
// What the endurance runs share: the process's own figures from /proc, waits on real time for a
// condition, and the programs they start as child processes (support/VL_ChildProcess.h).

#include "support/VL_ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl::endurance {

namespace fs = std::filesystem;

/// True once `done` holds, looking every `every` of real time for at most `limit`.
bool wait_real(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::microseconds every = std::chrono::microseconds(2000));

/// The folder of this executable (where the other programs of the build sit too).
fs::path own_bin_dir();
/// A new empty folder under the system's temporary folder, or in memory (/dev/shm) when asked
/// and there is one: the days of packets measure memory, threads and files, not the disk's syncs.
fs::path make_run_dir(const std::string& prefix, bool in_memory = false);
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text);
/// Occurrences of `part` in `text`.
std::size_t count_of(const std::string& text, const std::string& part);

struct ProcessFigures {
    double rss_mb = 0;
    /// What the C library's heaps hold: handed out and not yet freed, and freed but kept.
    double heap_used_mb = 0;
    double heap_free_mb = 0;
    int threads = 0;
    int fds = 0;
};
/// Resident memory, heap, threads and open file handles of this process.
ProcessFigures own_figures();

/// True when something listens on a TCP port of this machine (any address).
bool port_listening(std::uint16_t port);
/// The refusal text when a port the program serves (7777, 8888) is already taken, or nothing.
std::optional<std::string> program_ports_taken();

/// SELECT of one integer from a job database opened read-only; nothing when it cannot be read.
std::optional<std::int64_t> query_db_int(const fs::path& db, const std::string& sql, double busy_sec = 5.0);

}  // namespace vl::endurance
