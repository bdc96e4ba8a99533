/*
 * Builds the text-message request and decides whether it may go out. queue_alarm_sms is the entry:
 * it checks the phone number, asks vesperline_live_data_ok for recent activity, has
 * build_alarmsms_packet encode the fields and passes the record to the send gate. The last refusal
 * reason is kept between calls, so that a repeated refusal does not fill the log, and is cleared
 * once a request is queued. compose_sms_body comes before all this: the caller makes the message
 * text with it and passes the result in.
 */
#include "service/VL_AlarmSMS.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Sqlite.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneServer.h"

#include <QUuid>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vl {

namespace {

std::string strip_trailing_line_breaks(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string lower_trimmed(std::string_view text) {
    std::string out(trim(text));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Id128 gives 32 hexadecimal digits without braces or dashes, of which the first 16 are kept.
std::string new_request_id() {
    return QUuid::createUuid().toString(QUuid::Id128).left(16).toLower().toStdString();
}

std::string local_timestamp() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

std::string base64url(std::string_view bytes) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Adding 2 to i, rather than taking 2 from the size, keeps an input of fewer than two bytes
    // from wrapping the unsigned size round.
    for (; i + 2 < bytes.size(); i += 3) {
        // Each byte is made unsigned first: a plain char above 0x7F may be negative, and its sign
        // bits would overwrite the rest of the 24-bit group.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two characters and two bytes give three: "M" becomes "TQ" and "Ma"
    // becomes "TWE".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) {
            out += alphabet[(v >> 6) & 63];
        }
    }
    return out;
}

// Keeps the digits and sets no length: "+1 (555) 555-0100" becomes "15555550100", whose 11 digits
// pass the callers' test for at least 10.
std::string normalize_phone(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

std::string unit_serial_full() {
    const std::string serial(trim(G_UnitSerialNum.get()));
    return serial.empty() ? unit_serial_4() : serial;
}

std::string alarm_lines_json(const std::vector<std::string>& alarm_lines) {
    std::string out = "[";
    for (std::size_t i = 0; i < alarm_lines.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += '"';
        for (const char c : alarm_lines[i]) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
                    } else {
                        out += c;
                    }
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

std::string compose_sms_body(std::string_view alarm_prefix, std::string_view additional_text) {
    std::string body;
    // Line breaks are stripped from both parts before joining, so "A\r\n" and "B" give
    // "A\r\nB\r\n" and then the note, with no blank line between. Two empty parts leave the note
    // alone.
    for (const std::string& part :
         {strip_trailing_line_breaks(alarm_prefix), strip_trailing_line_breaks(additional_text)}) {
        if (!part.empty()) {
            body += body.empty() ? part : "\r\n" + part;
        }
    }
    if (!body.empty()) {
        body += "\r\n";
    }
    body += COOLDOWN_NOTE;
    return body;
}

std::string build_alarmsms_packet(const AlarmSmsFields& f) {
    const std::string trigger = lower_trimmed(f.trigger);
    // The serial, message, alarm lines and additional text travel as base64url because its
    // alphabet has neither the "|" between items nor the "," between record fields; whatever they
    // contain cannot split the record.
    const std::string payload = fmt::format(
        "version={}|request_id={}|trigger={}|phone={}|serial_full_b64={}|message_b64={}|alarms_b64={}|"
        "additional_b64={}|timestamp={}",
        ALARMSMS_VERSION, f.request_id.empty() ? new_request_id() : f.request_id, trigger.empty() ? "manual" : trigger,
        normalize_phone(f.phone_digits), base64url(unit_serial_full()), base64url(f.message),
        base64url(alarm_lines_json(f.alarm_lines)), base64url(f.additional),
        f.timestamp.empty() ? local_timestamp() : f.timestamp);
    return append_checksum(fmt::format("!,{},ALARMSMS,{},", unit_serial_4(), payload));
}

namespace {

/// Why the last request was refused (empty after a queued one). The Alarms tab retries a refused
/// automated message on every tick, so a refusal is logged only when its reason differs from
/// the last one: a gate closed for hours writes one line, not one a second.
Guarded<std::string> g_last_refusal;

// Remembers a new reason while comparing: the reasons A, A, B, A give true, false, true, true.
bool refusal_is_new(const std::string& reason) {
    return g_last_refusal.with([&](std::string& last) {
        if (last == reason) {
            return false;
        }
        last = reason;
        return true;
    });
}

}  // namespace

void forget_alarm_sms_refusal() {
    g_last_refusal.set({});
}

bool recent_star_packet_in_database(double hours) {
    return logged_or("recent_star_packet_in_database failed", false, [&] {
        const std::filesystem::path path = resolve_db_path(G_DataBaseFile.get());
        // Tested before opening, so a job without a database file is a plain false and not a
        // logged failure.
        if (!std::filesystem::exists(path)) {
            return false;
        }
        Database db(path, 1.0, Database::Mode::ReadOnly);
        auto st = db.prepare("SELECT PacketDate, PacketTime FROM VLPackets ORDER BY PktKey DESC LIMIT 1");
        if (!st.step()) {
            return false;
        }
        std::string date = st.column_optional_text(0).value_or("");
        std::string time = st.column_optional_text(1).value_or("");
        // Without separators "2025-03-14" is 20250314, which loses its century below and becomes
        // 250314; a six-digit date is used as it is. A null column has become an empty text and is
        // turned down by the length tests.
        std::erase_if(date, [](char c) { return c == '/' || c == '-'; });
        std::erase(time, ':');
        if (date.size() >= 8) {
            date = date.substr(2, 6);
        } else if (date.size() != 6) {
            return false;
        }
        if (time.size() < 4) {
            return false;
        }
        // A time of "14:05" is 1405 by now and is filled up to 140500; digits past the sixth are
        // dropped.
        time = time.substr(0, 6);
        time.resize(6, '0');
        const auto yy = parse_int(date.substr(0, 2)), mo = parse_int(date.substr(2, 2)),
                   dd = parse_int(date.substr(4, 2));
        const auto hh = parse_int(time.substr(0, 2)), mi = parse_int(time.substr(2, 2)),
                   ss = parse_int(time.substr(4, 2));
        if (!yy || !mo || !dd || !hh || !mi || !ss) {
            return false;
        }
        const CivilTime row{2000 + static_cast<int>(*yy), static_cast<int>(*mo), static_cast<int>(*dd),
                            static_cast<int>(*hh),        static_cast<int>(*mi), static_cast<int>(*ss)};
        if (!is_valid(row)) {
            return false;
        }
        // The present time is taken as local civil time to match the stored row. At 14:00:00 a row
        // of 08:00:00 has an age of 21600 and still passes a limit of 6 hours; one second later it
        // fails. A future row has a negative age and passes.
        const std::int64_t age = civil_seconds(local_civil_time(now())) - civil_seconds(row);
        return static_cast<double>(age) <= hours * 3600.0;
    });
}

// The database is opened only when the port is not open and no packet number has been seen. The
// port hook may be unset, hence the test before the call.
bool vesperline_live_data_ok() {
    const auto& hooks = corvane_hooks();
    if (hooks.serial_port_open && hooks.serial_port_open()) {
        return true;
    }
    if (G_LastVesperlinePacketNumber.get() > 0) {
        return true;
    }
    return recent_star_packet_in_database();
}

bool queue_alarm_sms(std::string_view phone, std::string_view message_body, const std::vector<std::string>& alarm_lines,
                     std::string_view additional_text, std::string_view trigger) {
    const std::string digits = normalize_phone(phone);
    if (digits.size() < 10) {
        return false;
    }
    return logged_or("queue_alarm_sms failed", false, [&] {
        // Tested here as well as in send_text, so a direct caller is held to the same rule.
        if (!vesperline_live_data_ok()) {
            const bool recent = recent_star_packet_in_database();
            if (refusal_is_new(fmt::format("no qualifying activity {}", recent))) {
                log_info(fmt::format("ALARMSMS blocked: no qualifying Vesperline activity (recent_star={})",
                                     recent ? "True" : "False"));
            }
            return false;
        }
        AlarmSmsFields fields;
        fields.phone_digits = digits;
        fields.message = std::string(message_body);
        fields.alarm_lines = alarm_lines;
        fields.additional = std::string(additional_text);
        fields.trigger = std::string(trigger);
        const std::string record = build_alarmsms_packet(fields);
        std::string shown_trigger = lower_trimmed(trigger);
        if (shown_trigger.empty()) {
            shown_trigger = "manual";
        }
        // The gate is asked for its reason first; only when it names none is the record sent, and
        // a refusal at that point is logged with the general wording.
        if (const auto reason = corvane_send_gate_block_reason(record); reason || !send_data_to_corvane(record)) {
            const std::string why = reason.value_or("the send gate refused it");
            if (refusal_is_new(why)) {
                log_warning(fmt::format("ALARMSMS not queued: {} (trigger='{}' phone={} serial={})", why, shown_trigger,
                                        digits, unit_serial_4()));
            }
            return false;
        }
        // With the reason cleared, the next refusal is logged even if it repeats the one seen
        // before this success.
        forget_alarm_sms_refusal();
        log_info(
            fmt::format("ALARMSMS queued: trigger='{}' phone={} serial={}", shown_trigger, digits, unit_serial_4()));
        return true;
    });
}

}  // namespace vl
