#pragma once
// The traffic of the Corvane client as the raw-server window reads it: one buffer of posts and
// one of answers and failures, each an ordered list of numbered lines with a console style. Each
// keeps at most 5000 lines and 8 MiB, the oldest dropped first; a line longer than 16 KiB is cut
// with a note. While the window is open every line also goes to `rawserver.log`, which is kept
// under 4 MiB. `dump_post_buffers_to_file` writes both buffers to `postbuffer.log`.
//
// Threads: any thread. Each buffer has its own lock and the file log another; none is held while
// another is taken or while the console is written.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr std::size_t MAX_TRAFFIC_LINES = 5000;
inline constexpr std::size_t MAX_TRAFFIC_BYTES = 8u << 20;
inline constexpr std::size_t MAX_TRAFFIC_LINE_BYTES = 16u << 10;
inline constexpr std::int64_t RAW_SERVER_LOG_MAX_BYTES = 4194304;
inline constexpr std::int64_t RAW_SERVER_LOG_TRIM_KEEP_BYTES = 3145728;
inline constexpr std::string_view RAWSERVER_LOG_TRIM_MARKER = "--- rawserver.log trimmed (4 MB cap) ---\n";

struct TrafficLine {
    std::string style;
    std::string text;
    bool operator==(const TrafficLine&) const = default;
};

struct TrafficSince {
    std::vector<TrafficLine> lines;
    /// The highest sequence number returned (the argument when none).
    std::uint64_t last = 0;
};

/// Numbered lines, bounded by count and bytes; numbers start at 1 and keep growing.
class TrafficBuffer {
public:
    explicit TrafficBuffer(std::size_t max_lines = MAX_TRAFFIC_LINES, std::size_t max_bytes = MAX_TRAFFIC_BYTES)
        : max_lines_(max_lines), max_bytes_(max_bytes) {}

    /// Adds a line (cut to MAX_TRAFFIC_LINE_BYTES) and returns its number.
    std::uint64_t add(std::string style, std::string text);
    TrafficSince since(std::uint64_t seq) const;
    /// The last number given out; 0 when none.
    std::uint64_t watermark() const;
    std::vector<TrafficLine> snapshot() const;
    void clear();

private:
    struct Entry {
        std::uint64_t seq;
        TrafficLine line;
    };
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t next_seq_ = 1;
    std::size_t max_lines_;
    std::size_t max_bytes_;
};

/// The posts and the answers of this run.
TrafficBuffer& tx_traffic();
TrafficBuffer& rx_traffic();

TrafficSince get_tx_traffic_since(std::uint64_t seq);
TrafficSince get_rx_traffic_since(std::uint64_t seq);
std::uint64_t get_tx_traffic_watermark();
std::uint64_t get_rx_traffic_watermark();
struct TrafficSnapshot {
    std::vector<TrafficLine> tx, rx;
};
TrafficSnapshot snapshot_traffic_buffers();

/// The raw-server window opens (true) or closes (false): file logging of the traffic follows,
/// with a NOTE line at each switch.
void set_raw_server_file_log_active(bool active);
bool raw_server_file_log_active();

/// Appends "[date time] [direction] text" to `rawserver.log` while file logging is on; keeps the
/// file under its cap (see the .cpp). Failures are logged and the line is lost.
void write_raw_server_log_file(std::string_view text, std::string_view direction);

/// Writes `postbuffer.log` from a snapshot of both buffers; its path, or "" on failure (logged).
std::string dump_post_buffers_to_file();

}  // namespace vl
