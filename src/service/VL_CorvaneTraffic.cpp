#include "service/VL_CorvaneTraffic.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_CorvaneEndpoints.h"

#include <QString>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <system_error>

namespace vl {

namespace {

std::atomic<bool> g_file_log_enabled{false};
std::mutex g_file_log_mutex;

/// Cuts the text to the byte limit at a character boundary and says how much was left out.
std::string cut_line(std::string text) {
    if (text.size() <= MAX_TRAFFIC_LINE_BYTES) {
        return text;
    }
    const std::size_t keep = complete_utf8_prefix(std::string_view(text).substr(0, MAX_TRAFFIC_LINE_BYTES));
    const std::size_t dropped = text.size() - keep;
    const bool newline = text.back() == '\n';
    text.resize(keep);
    text += fmt::format(" ... ({} more bytes not shown)", dropped);
    if (newline) {
        text += '\n';
    }
    return text;
}

/// Over the cap, the file becomes the marker line and its last 3 MiB (which may begin inside a
/// line). Caller holds the file log lock.
void trim_raw_server_log(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || static_cast<std::int64_t>(size) <= RAW_SERVER_LOG_MAX_BYTES) {
        return;
    }
    std::string tail(static_cast<std::size_t>(RAW_SERVER_LOG_TRIM_KEEP_BYTES), '\0');
    {
        // Closed before the replace: Windows moves nothing over a file that this reader holds.
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(size) - RAW_SERVER_LOG_TRIM_KEEP_BYTES);
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        tail.resize(static_cast<std::size_t>(in.gcount()));
    }
    std::string error;
    if (!write_file_replacing(path, std::string(RAWSERVER_LOG_TRIM_MARKER) + tail, &error)) {
        throw std::runtime_error("rawserver.log trim failed: " + error);
    }
}

}  // namespace

std::uint64_t TrafficBuffer::add(std::string style, std::string text) {
    text = cut_line(std::move(text));
    std::lock_guard lock(mutex_);
    const std::uint64_t seq = next_seq_++;
    bytes_ += text.size();
    entries_.push_back(Entry{seq, TrafficLine{std::move(style), std::move(text)}});
    while (entries_.size() > max_lines_ || (bytes_ > max_bytes_ && entries_.size() > 1)) {
        bytes_ -= entries_.front().line.text.size();
        entries_.pop_front();
    }
    return seq;
}

TrafficSince TrafficBuffer::since(std::uint64_t seq) const {
    TrafficSince out;
    out.last = seq;
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
        if (e.seq > seq) {
            out.lines.push_back(e.line);
            out.last = e.seq;
        }
    }
    return out;
}

std::uint64_t TrafficBuffer::watermark() const {
    std::lock_guard lock(mutex_);
    return next_seq_ - 1;
}

std::vector<TrafficLine> TrafficBuffer::snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<TrafficLine> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) {
        out.push_back(e.line);
    }
    return out;
}

void TrafficBuffer::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    bytes_ = 0;
    next_seq_ = 1;
}

TrafficBuffer& tx_traffic() {
    static TrafficBuffer buffer;
    return buffer;
}

TrafficBuffer& rx_traffic() {
    static TrafficBuffer buffer;
    return buffer;
}

TrafficSince get_tx_traffic_since(std::uint64_t seq) {
    return tx_traffic().since(seq);
}
TrafficSince get_rx_traffic_since(std::uint64_t seq) {
    return rx_traffic().since(seq);
}
std::uint64_t get_tx_traffic_watermark() {
    return tx_traffic().watermark();
}
std::uint64_t get_rx_traffic_watermark() {
    return rx_traffic().watermark();
}
TrafficSnapshot snapshot_traffic_buffers() {
    return {tx_traffic().snapshot(), rx_traffic().snapshot()};
}

bool raw_server_file_log_active() {
    return g_file_log_enabled.load();
}

void set_raw_server_file_log_active(bool active) {
    if (active) {
        g_file_log_enabled.store(true);
        write_raw_server_log_file(
            fmt::format("RAW SERVER window opened — logging {} TX/RX to DEPENDENT/rawserver.log", corvane_host_text()),
            "NOTE");
    } else {
        write_raw_server_log_file("RAW SERVER window closed — file logging paused", "NOTE");
        g_file_log_enabled.store(false);
    }
}

void write_raw_server_log_file(std::string_view text, std::string_view direction) {
    if (!g_file_log_enabled.load()) {
        return;
    }
    logged("rawserver.log write failed", [&] {
        ensure_dependent_dir();
        const std::filesystem::path path = get_rawserver_log_file_path();
        std::string line =
            fmt::format("[{}] [{}] {}", format_iso(local_civil_time(now())), direction, repair_utf8(text));
        if (line.empty() || line.back() != '\n') {
            line += '\n';
        }
        std::lock_guard lock(g_file_log_mutex);
        if (!g_file_log_enabled.load()) {
            return;
        }
        trim_raw_server_log(path);
        {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            if (!out) {
                throw std::runtime_error("cannot append to " + path_to_utf8(path));
            }
        }
        trim_raw_server_log(path);
    });
}

std::string dump_post_buffers_to_file() {
    return logged_or("dump_post_buffers_to_file failed", std::string(), [] {
        const TrafficSnapshot snap = snapshot_traffic_buffers();
        const std::string host = corvane_host_text();
        const std::string host_upper = QString::fromStdString(host).toUpper().toStdString();
        std::string out = "# Vesperline RAW SERVER buffer dump\n";
        out += fmt::format("# Written: {}\n", format_iso(local_civil_time(now())));
        out += fmt::format("# TX (to {} POST key) lines: {}\n", host, snap.tx.size());
        out += fmt::format("# RX (from {}) lines: {}\n\n", host, snap.rx.size());
        const auto section = [&](const std::vector<TrafficLine>& lines) {
            if (lines.empty()) {
                out += "(empty)\n";
            }
            for (const auto& l : lines) {
                out += repair_utf8(l.text);
                if (l.text.empty() || l.text.back() != '\n') {
                    out += '\n';
                }
            }
        };
        out += fmt::format("===== TO {} (send / POST key) =====\n", host_upper);
        section(snap.tx);
        out += fmt::format("\n===== FROM {} (receive) =====\n", host_upper);
        section(snap.rx);
        ensure_dependent_dir();
        const std::filesystem::path path = get_postbuffer_file_path();
        std::string error;
        if (!write_file_replacing(path, out, &error)) {
            throw std::runtime_error(error);
        }
        std::string text = path_to_utf8(path);
        write_debug(fmt::format("DUMPBUFFER wrote {} TX + {} RX lines to {}", snap.tx.size(), snap.rx.size(), text));
        return text;
    });
}

}  // namespace vl
