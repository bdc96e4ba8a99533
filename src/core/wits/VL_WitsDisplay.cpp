/*
 * Turns comma-separated WITS data into tokens for the display and into text for port 8888, and
 * looks up channel descriptions. For the display, `ingest_witsdata` replaces the shared data whole
 * and `advance_wits_display_age` then ages it until the next packet. For the port,
 * `queue_tcp_wits_from_witsdata` formats a packet, appends it to a shared buffer and wakes the
 * servers, and `take_tcp_wits_handoff` empties that buffer on the server's side. Descriptions are
 * read from their file on first use and kept until the cache is invalidated.
 */
#include "core/wits/VL_WitsDisplay.h"

#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "core/wits/VL_TCPSocket.h"
#include "core/wits/VL_WitsParse.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

namespace vl {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_code(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), is_digit);
}

/// Calls `fn` with every comma-separated piece of `text`, trimmed.
template <class F>
void for_each_piece(std::string_view text, char separator, F&& fn) {
    size_t start = 0;
    // The `<=` gives one last, empty piece for empty text or after a trailing separator: "a,"
    // yields "a" and "". Callers have to filter empty pieces.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        fn(trim(text.substr(start, end - start)));
        start = end + 1;
    }
}

// Null means not loaded. The map is never changed once stored, so callers can go on using their
// pointer after the cache is reset.
Guarded<std::shared_ptr<const WitsDescriptions>> g_descriptions;

}  // namespace

// --- Display data -----------------------------------------------------------------------------

void ingest_witsdata(std::string_view witsdata) {
    // Starting from a fresh object also puts the age and rate back to their defaults with each
    // packet.
    WitsDisplayData data;
    for (const auto& [code, value] : parse_wits_channel_csv(witsdata)) {
        data.tokens.push_back(channel_to_sorted_token(code, value));
    }
    G_WITSDisplay.set(std::move(data));
}

WitsDisplayData advance_wits_display_age(double seconds) {
    return G_WITSDisplay.with([&](WitsDisplayData& data) {
        data.age_sec += seconds;
        // The rate comes from the time since the last packet alone: 2 seconds give 30 per minute,
        // and it keeps falling while nothing arrives. Ages up to 0.1 s give 0, which also avoids
        // dividing by zero.
        data.packets_per_min = data.age_sec > 0.1 ? 60.0 / data.age_sec : 0.0;
        return data;
    });
}

WitsDisplayData wits_display_snapshot() {
    return G_WITSDisplay.get();
}

std::string format_wits_value(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    const double whole = std::round(value);
    // Values this close to a whole number lose their decimals: 12.0004 becomes "12", and -0.0002
    // becomes "0" without a sign.
    if (std::abs(value - whole) <= 0.0005) {
        return whole == 0.0 ? std::string("0") : format_fixed(whole, 0);
    }
    std::string text = format_fixed(value, 4);
    // Strips trailing zeros, so "3.1400" becomes "3.14". This relies on the four decimals being
    // there; on a plain "100" it would eat the number itself.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text == "-0" ? std::string("0") : text;
}

std::string channel_to_sorted_token(std::string_view code, double value) {
    std::string text(trim(code));
    if (text.size() < 4) {
        text.insert(0, 4 - text.size(), '0');
    }
    text.resize(4);
    return text + format_wits_value(value);
}

// --- Channel descriptions ---------------------------------------------------------------------

WitsDescriptions parse_wits_descriptions(std::string_view text) {
    WitsDescriptions descriptions;
    for_each_piece(text, '\n', [&](std::string_view line) {
        if (line.empty() || line.front() == '#') {
            return;
        }
        // Only the first comma separates, so a description may contain commas itself: "0108,Depth,
        // bit" gives "Depth, bit".
        const size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            return;
        }
        const std::string_view code = trim(line.substr(0, comma));
        if (is_code(code)) {
            // When a code appears twice, the later line wins.
            descriptions.insert_or_assign(std::string(code), std::string(trim(line.substr(comma + 1))));
        }
    });
    return descriptions;
}

std::shared_ptr<const WitsDescriptions> load_wits_descriptions() {
    if (auto cached = g_descriptions.get()) {
        return cached;
    }
    const path file = get_wits_desc_file_path();
    WitsDescriptions descriptions;
    std::error_code ec;
    std::string bytes;
    // With `ec` passed, a file system error does not throw but counts as not found. Each failure
    // ends in an empty map, so callers never get a null pointer.
    if (!std::filesystem::exists(file, ec)) {
        log_warning(fmt::format("WITSDesc.TXT not found: {}", path_to_utf8(file)));
    } else if (!read_file_bytes(file, bytes)) {
        log_error(fmt::format("WITSDesc.TXT could not be read: {}", path_to_utf8(file)));
    } else {
        descriptions = parse_wits_descriptions(file_text_from_bytes(bytes));
    }
    // A missing file is cached too: the tab asks for descriptions ten times a second.
    auto loaded = std::make_shared<const WitsDescriptions>(std::move(descriptions));
    g_descriptions.set(loaded);
    return loaded;
}

std::string description_for_code(std::string_view code) {
    // The local pointer keeps the map alive during the lookup even if the cache is invalidated
    // meanwhile.
    const auto descriptions = load_wits_descriptions();
    const auto it = descriptions->find(trim(code));
    return it == descriptions->end() ? std::string("Unknown") : it->second;
}

void invalidate_wits_description_cache() {
    g_descriptions.set(nullptr);
}

// --- Port-8888 text ---------------------------------------------------------------------------

std::string format_wits_tcp_text(std::string_view witsdata, std::int64_t format) {
    // These views point into `witsdata`; the text is copied only when `text` is built.
    std::vector<std::string_view> tokens;
    for_each_piece(witsdata, ',', [&](std::string_view piece) {
        // At least five characters: a code with no value after it is dropped.
        if (piece.size() >= 5 && is_code(piece.substr(0, 4))) {
            tokens.push_back(piece);
        }
    });
    // Sorting brings tokens of one record together, which the framing below depends on; being
    // stable, it leaves repeated codes in their input order.
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](std::string_view a, std::string_view b) { return a.substr(0, 4) < b.substr(0, 4); });
    std::string text;
    if (format != VL_WITS_TCP_FORMAT_LEVEL0) {
        for (const auto token : tokens) {
            text.append(token).append("\r\n");
        }
        return text;
    }
    std::optional<std::string_view> record;
    for (const auto token : tokens) {
        // An empty optional differs from every value, so the first token opens a frame.
        // "01085,01103,02017" gives one && ... !! frame for 01 with two lines and another for 02
        // with one.
        if (record != token.substr(0, 2)) {
            if (record) {
                text += "!!\r\n";
            }
            text += "&&\r\n";
            record = token.substr(0, 2);
        }
        text.append(token).append("\r\n");
    }
    if (record) {
        text += "!!\r\n";
    }
    return text;
}

std::int64_t wits_tcp_format_setting() {
    const std::int64_t format = G_WitsTcpFormat.get();
    return format == 0 ? VL_WITS_TCP_FORMAT_LEVEL0 : format;
}

void queue_tcp_wits_from_witsdata(std::string_view witsdata, std::int64_t format) {
    std::string text = format_wits_tcp_text(witsdata, format);
    if (text.empty()) {
        return;
    }
    G_TCP_EDR_WITS_Send.with([&](std::string& pending) {
        // On overflow all older text goes, not just part of it, so what remains never starts in
        // the middle of a line or frame. The new text is kept even if it alone exceeds the limit.
        if (pending.size() + text.size() > VL_WITS_HANDOFF_MAX_BYTES) {
            pending.clear();
        }
        pending += text;
    });
    // Called after the buffer is released, so a woken server does not find it still held here.
    wake_tcp_servers();
}

std::string take_tcp_wits_handoff() {
    // Taking and emptying happen in one step, so text queued at the same moment is neither lost
    // nor sent twice.
    return G_TCP_EDR_WITS_Send.with([](std::string& pending) { return std::exchange(pending, std::string()); });
}

}  // namespace vl
