#include "service/VL_CorvaneServer.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_UserControlText.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_CorvaneTraffic.h"
#include "service/VL_Https.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

namespace vl {

namespace {

CorvaneHooks g_hooks;

// --- Queue ------------------------------------------------------------------------------------

struct SendQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> records;
    /// Records taken by an upload thread whose post has not ended yet.
    std::size_t in_progress = 0;
    std::size_t dropped_total = 0;
    /// Records dropped since the queue last ran full; reported when it has room again.
    std::size_t dropped_run = 0;
};

SendQueue& send_queue() {
    static SendQueue queue;
    return queue;
}

void enqueue(std::string record) {
    auto& q = send_queue();
    bool first_drop = false;
    {
        std::lock_guard lock(q.mutex);
        if (q.records.size() >= CORVANE_SEND_QUEUE_MAX) {
            q.records.pop_front();
            ++q.dropped_total;
            first_drop = q.dropped_run++ == 0;
        }
        q.records.push_back(std::move(record));
    }
    q.ready.notify_one();
    if (first_drop) {
        log_warning(fmt::format("Corvane send queue full ({} records): dropping the oldest until it has room",
                                CORVANE_SEND_QUEUE_MAX));
    }
}

/// Waits at most 0.2 s for a record.
std::optional<std::string> dequeue() {
    auto& q = send_queue();
    std::size_t dropped_report = 0;
    std::optional<std::string> record;
    {
        std::unique_lock lock(q.mutex);
        q.ready.wait_for(lock, std::chrono::milliseconds(200), [&] { return !q.records.empty(); });
        if (q.records.empty()) {
            return std::nullopt;
        }
        record = std::move(q.records.front());
        q.records.pop_front();
        ++q.in_progress;
        if (q.dropped_run > 0 && q.records.size() < CORVANE_SEND_QUEUE_MAX / 2) {
            dropped_report = std::exchange(q.dropped_run, 0);
        }
    }
    if (dropped_report > 0) {
        log_warning(fmt::format("Corvane send queue has room again: {} record(s) were dropped while it was full",
                                dropped_report));
    }
    return record;
}

// --- Upload threads ---------------------------------------------------------------------------

struct Worker {
    std::size_t number;
    ThreadHandle handle;
};

Guarded<std::vector<Worker>>& workers() {
    static Guarded<std::vector<Worker>> list;
    return list;
}

bool post_to_corvane(const std::string& record);

void worker_loop() {
    prepare_https_thread();
    while (!shutdown_requested()) {
        const auto record = dequeue();
        if (record) {
            logged("Corvane upload worker failed", [&] { post_to_corvane(*record); });
            auto& q = send_queue();
            std::lock_guard lock(q.mutex);
            --q.in_progress;
        }
    }
}

/// Tops the upload threads up to CORVANE_WORKER_COUNT; new ones take the lowest free numbers.
void ensure_workers() {
    if (shutdown_requested()) {
        return;
    }
    workers().with([](std::vector<Worker>& list) {
        std::erase_if(list, [](const Worker& w) { return !w.handle.running(); });
        std::set<std::size_t> used;
        for (const auto& w : list) {
            used.insert(w.number);
        }
        for (std::size_t n = 1; list.size() < CORVANE_WORKER_COUNT; ++n) {
            if (!used.contains(n)) {
                list.push_back(
                    Worker{n, start_thread(fmt::format("{}{}", CORVANE_UPLOAD_THREAD_PREFIX, n), worker_loop)});
            }
        }
    });
}

// --- Link state -------------------------------------------------------------------------------

std::atomic<double> g_first_attempt_mono{0.0};
std::atomic<double> g_last_success_mono{0.0};
/// Failed posts since the last success; the first of a run and the recovery are logged.
std::atomic<std::size_t> g_failures_in_row{0};
Guarded<std::string> g_last_gate_reason;

std::string clock_hhmmss() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::string failure_context(const std::string& ser4, std::string_view record) {
    std::string key(trim(record));
    if (key.size() > 120) {
        key = key.substr(0, complete_utf8_prefix(std::string_view(key).substr(0, 117))) + "...";
    }
    return fmt::format("POST {} SerialNum={} key={}", corvane_url(CORVANE_COLLECT_PATH), ser4, key);
}

void add_rx_line(std::string_view style, std::string text) {
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    write_raw_server_log_file(text, "RX");
    rx_traffic().add(std::string(style), std::move(text));
}

void note_failure(const std::string& log_text, bool warning) {
    if (g_failures_in_row.fetch_add(1) == 0) {
        if (warning) {
            log_warning(log_text);
        } else {
            log_info(log_text);
        }
    }
}

bool post_to_corvane(const std::string& record) {
    double never = 0.0;
    g_first_attempt_mono.compare_exchange_strong(never, monotonic());

    const std::string ser4 = unit_serial_4();
    // Traffic lines and log records never show a USER CONTROL code, whoever wrote it.
    std::string tx_line =
        fmt::format("[{}] POST SerialNum={} key={}\n", clock_hhmmss(), ser4, mask_user_control_codes_in_text(record));
    write_raw_server_log_file(tx_line, "TX");
    tx_traffic().add("tx", std::move(tx_line));

    const std::string context = failure_context(ser4, mask_user_control_codes_in_text(record));
    const auto host = corvane_service_host();
    HttpsResponse response;
    if (!host) {
        response.failure = HttpsFailure::Connect;
        response.error = "no valid Corvane service host is set (G_CORVANE_HOST)";
    } else {
        HttpsRequest request;
        request.method = "POST";
        request.host = host->host;
        request.port = host->port;
        request.path = std::string(CORVANE_COLLECT_PATH);
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = form_urlencode({{"key", record}, {"SerialNum", ser4}});
        request.timeout_sec = CORVANE_POST_TIMEOUT_SEC;
        request.max_body_bytes = CORVANE_MAX_ANSWER_BYTES;
        request.extra_ca = corvane_extra_ca_certificates();
        // Posts follow one another every few seconds: the TLS connection is kept between them.
        request.keep_alive = true;
        response = https_exchange(request);
    }

    const bool success = response.answered() && response.status >= 200 && response.status < 300;
    if (!success) {
        std::string body;
        switch (response.failure) {
            case HttpsFailure::None:  // an HTTP error status
                body = fmt::format("HTTP {} {} ({})", response.status, response.reason, context);
                note_failure("Corvane collect.x POST refused: " + body, false);
                break;
            case HttpsFailure::Connect:
            case HttpsFailure::ConnectTimeout:
                body = fmt::format("{} ({})", response.error, context);
                note_failure("Corvane collect.x unreachable: " + body, false);
                break;
            case HttpsFailure::ReadTimeout:
                body = fmt::format(
                    "read timed out after {:.1f}s waiting for HTTP response body from collect.x ({}) — "
                    "expected {} response text (MANUALTYPED/BUTTONHIT/SETLG/etc.)",
                    CORVANE_POST_TIMEOUT_SEC, context, corvane_host_text());
                note_failure(fmt::format("Corvane collect.x POST timed out: {} — {}", response.error, context), true);
                break;
            case HttpsFailure::BadAnswer:
            case HttpsFailure::TooLarge:
            case HttpsFailure::Stopped:
                body = fmt::format("collect.x POST failed ({}) — see vesperline.log", context);
                note_failure(fmt::format("Corvane collect.x POST failed: {} — {}", response.error, context), true);
                break;
        }
        add_rx_line("error", fmt::format("[{}] HTTP ERROR {}", clock_hhmmss(), mask_user_control_codes_in_text(body)));
        return false;
    }

    const std::string body = repair_utf8(response.body);
    const bool blank = is_blank(body);
    add_rx_line("rx_wits", blank ? fmt::format("[{}] HTTP {} (empty body)", clock_hhmmss(), response.status)
                                 : fmt::format("[{}] HTTP {} {}", clock_hhmmss(), response.status,
                                               mask_user_control_codes_in_text(body)));
    g_last_success_mono.store(monotonic());
    if (const auto failed = g_failures_in_row.exchange(0); failed > 0) {
        log_info(fmt::format("Corvane collect.x answering again after {} failed post(s)", failed));
    }
    if (!blank) {
        // A babbling service must not flush the log: the note shows the answer's start.
        std::string note = mask_user_control_codes_in_text(trim(body));
        if (note.size() > CORVANE_ANSWER_NOTE_MAX_BYTES) {
            const std::size_t more = note.size() - CORVANE_ANSWER_NOTE_MAX_BYTES;
            note.resize(complete_utf8_prefix(std::string_view(note).substr(0, CORVANE_ANSWER_NOTE_MAX_BYTES)));
            note += fmt::format(" ... ({} more bytes)", more);
        }
        write_debug(fmt::format("[Corvane Server] {}", note));
        if (g_hooks.on_server_response) {
            logged("Corvane server response handling failed", [&] { g_hooks.on_server_response(body); });
        }
    }
    return true;
}

bool starts_with_after_blanks(std::string_view text, std::string_view prefix) {
    const auto start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text.substr(start).starts_with(prefix);
}

}  // namespace

void set_corvane_hooks(CorvaneHooks hooks) {
    g_hooks = std::move(hooks);
}

const CorvaneHooks& corvane_hooks() {
    return g_hooks;
}

std::optional<std::string> corvane_send_gate_block_reason(std::string_view record, bool force) {
    const bool firmware = G_YModemMode.get() != 0;
    if (firmware && starts_with_after_blanks(record, "$,")) {
        return "a firmware transfer is running";
    }
    if (!force) {
        if (!G_CorvaneUploadEnabled.get()) {
            return "uploads are disabled (G_CorvaneUploadEnabled)";
        }
        if (firmware && !starts_with_after_blanks(record, "@,")) {
            return "a firmware transfer is running";
        }
    }
    if (!corvane_service_host()) {
        return corvane_host_text().empty() ? "no Corvane service host is set (G_CORVANE_HOST)"
                                           : "the Corvane service host is not valid: " + corvane_host_text();
    }
    return std::nullopt;
}

bool send_data_to_corvane(std::string_view record, bool force) {
    if (trim(record).empty()) {
        return false;
    }
    const auto reason = corvane_send_gate_block_reason(record, force);
    // Each change of the gate's verdict is logged once, not every dropped record.
    const bool log_change = g_last_gate_reason.with([&](std::string& last) {
        const std::string now_reason = reason.value_or("");
        return std::exchange(last, now_reason) != now_reason && reason.has_value();
    });
    if (reason) {
        if (log_change) {
            log_info(fmt::format("Corvane records not sent: {}", *reason));
        }
        return false;
    }
    ensure_workers();
    enqueue(std::string(record));
    return true;
}

void send_command_response_to_corvane(std::string_view message) {
    if (starts_with_after_blanks(message, "@,")) {
        std::string record;
        for (const char c : trim(message)) {
            if (c != '\r' && c != '\n') {
                record += c;
            }
        }
        if (record.back() != ',') {
            record += ',';
        }
        send_data_to_corvane(record);
        return;
    }
    if (const std::string record = build_at_reply_packet(message); !record.empty()) {
        send_data_to_corvane(record);
    }
}

void corvane_keepalive_loop() {
    write_debug(fmt::format("Corvane keep-alive thread started ({}; every {:.0f} s)",
                            corvane_host_text().empty() ? "no service host set" : corvane_host_text(),
                            CORVANE_KEEPALIVE_INTERVAL_SEC));
    while (!shutdown_requested()) {
        if (G_CorvaneUploadEnabled.get()) {
            logged("Corvane keep-alive failed", [] { send_data_to_corvane(CORVANE_KEEPALIVE_RECORD, true); });
        }
        for (int step = 0; step < 30 && !shutdown_requested(); ++step) {
            sleep(CORVANE_KEEPALIVE_INTERVAL_SEC / 30.0);
        }
    }
    log_info("Corvane keep-alive stopped");
}

bool corvane_collect_connection_lost() {
    if (!G_CorvaneUploadEnabled.get()) {
        return false;
    }
    const double first = g_first_attempt_mono.load();
    if (first == 0.0) {
        return false;
    }
    const double success = g_last_success_mono.load();
    return monotonic() - (success != 0.0 ? success : first) >= CORVANE_CONN_LOST_SEC;
}

std::size_t corvane_queue_length() {
    auto& q = send_queue();
    std::lock_guard lock(q.mutex);
    return q.records.size();
}

std::size_t corvane_uploads_in_progress() {
    auto& q = send_queue();
    std::lock_guard lock(q.mutex);
    return q.in_progress;
}

std::size_t corvane_dropped_record_count() {
    auto& q = send_queue();
    std::lock_guard lock(q.mutex);
    return q.dropped_total;
}

bool join_corvane_upload_threads(double seconds) {
    const auto list = workers().with([](std::vector<Worker>& l) { return l; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (const auto& w : list) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (!w.handle.join_for(std::max(0.0, left))) {
            return false;
        }
    }
    return true;
}

void reset_corvane_client_state() {
    {
        auto& q = send_queue();
        std::lock_guard lock(q.mutex);
        q.records.clear();
        q.dropped_total = 0;
        q.dropped_run = 0;
    }
    workers().with(
        [](std::vector<Worker>& list) { std::erase_if(list, [](const Worker& w) { return !w.handle.running(); }); });
    tx_traffic().clear();
    rx_traffic().clear();
    g_first_attempt_mono.store(0.0);
    g_last_success_mono.store(0.0);
    g_failures_in_row.store(0);
    g_last_gate_reason.set("");
}

}  // namespace vl
