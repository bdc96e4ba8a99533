#pragma once
// The client of the Corvane service. Every upload record passes one send gate into one bounded
// queue, from which up to 20 upload threads (`vl-corvane-upload-N`) post it over HTTPS to the
// collect address; `corvane_keepalive_loop` posts "KeepAlive" every 3 s. A post is tried once,
// within 2 s, and never repeated. Each post and each answer goes into the traffic buffers of the
// raw-server window (VL_CorvaneTraffic.h); a non-blank answer body is handed to the hook
// `on_server_response` on the upload thread that received it.
//
// Nothing here blocks its caller: the gate only enqueues, and a dead, slow, untrusted or babbling
// service costs an upload thread at most the post's time-out. While the queue is full the oldest
// record is dropped and the drops are counted in the log.
//
// Threads: the gate and everything below is safe from any thread. The worker list, the queue and
// the traffic buffers each have their own lock; none is held while another is taken, while the
// console is written or while a hook runs.

#include "core/store/VL_Sensors.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr double CORVANE_POST_TIMEOUT_SEC = 2.0;
inline constexpr double CORVANE_KEEPALIVE_INTERVAL_SEC = 3.0;
/// Without a successful post for this long the link counts as lost (the "bad_internet" alarm).
inline constexpr double CORVANE_CONN_LOST_SEC = 300.0;
inline constexpr std::size_t CORVANE_WORKER_COUNT = 20;
/// Records waiting for an upload thread; a day without network must not grow memory.
inline constexpr std::size_t CORVANE_SEND_QUEUE_MAX = 2000;
/// An answer body beyond this is refused as a failed post (a babbling service).
inline constexpr std::size_t CORVANE_MAX_ANSWER_BYTES = 1 << 20;
/// The console note of an answer shows at most this much of it (the traffic window shows it all).
inline constexpr std::size_t CORVANE_ANSWER_NOTE_MAX_BYTES = 4096;
inline constexpr std::string_view CORVANE_KEEPALIVE_RECORD = "KeepAlive";
inline constexpr std::string_view CORVANE_UPLOAD_THREAD_PREFIX = "vl-corvane-upload-";
inline constexpr std::string_view CORVANE_KEEPALIVE_THREAD_NAME = "vl-corvane-keepalive";

/// What the client needs from modules above it; the app fills it before any thread starts. A hook
/// left empty is skipped (or its stated fallback is used).
struct CorvaneHooks {
    /// The whole non-blank body of a 2xx answer, on the upload thread that received it (the
    /// remote command handling). Its failures are logged and the thread goes on.
    std::function<void(const std::string& body)> on_server_response;
    /// The latest stored sensor-module row (the live-values store's when none is stored yet);
    /// nothing before the first. Acquisition thread.
    std::function<std::optional<SensorPacketRow>()> latest_sensor_row;
    /// The channel tokens of the latest WITS line, sorted by code (`G_WITSData`). Unset: none.
    std::function<std::vector<std::string>()> wits_tokens;
    /// True while the unit's serial port is open. Unset: false.
    std::function<bool()> serial_port_open;
};

/// Installs the hooks (app start-up, tests). An empty struct removes them.
void set_corvane_hooks(CorvaneHooks hooks);
const CorvaneHooks& corvane_hooks();

/// Why the send gate would drop `record` now, or nothing when it would pass. Unforced records
/// need uploads enabled and, but for `@` replies, no firmware transfer; a `$` record never passes
/// during a firmware transfer; nothing passes without a valid service host.
std::optional<std::string> corvane_send_gate_block_reason(std::string_view record, bool force = false);

/// The send gate: a passing record tops up the upload threads and is queued; true when queued.
/// An empty record is ignored. Never blocks.
bool send_data_to_corvane(std::string_view record, bool force = false);

/// A unit reply as an `@` record through the gate (unforced); a text that already is an `@`
/// record goes as it is, less its line breaks and with a closing comma. Never blocks.
void send_command_response_to_corvane(std::string_view message);

/// Body of the thread `vl-corvane-keepalive`: while uploads are enabled, a forced "KeepAlive"
/// every 3 s; ends within 0.1 s of the stop flag.
void corvane_keepalive_loop();

/// True when uploads are enabled, a post has been tried, and none has succeeded for 300 s (from
/// the last success, or from the first try when none succeeded). Any thread.
bool corvane_collect_connection_lost();

/// Records waiting for an upload thread.
std::size_t corvane_queue_length();
/// Records that an upload thread is posting.
std::size_t corvane_uploads_in_progress();
/// Records dropped from a full queue since start.
std::size_t corvane_dropped_record_count();

/// Waits at most `seconds` for the upload threads to end after the stop flag; true when none
/// runs any more.
bool join_corvane_upload_threads(double seconds);

/// Forgets the queue, the traffic buffers, the link times and the counts, as at start. Only while
/// no upload thread runs (a new run in the same process).
void reset_corvane_client_state();

}  // namespace vl
