#pragma once
// The text-message request `!`: the program sends no text message itself; it asks the Corvane
// service to send one, with the current alarm lines, to a phone number. A request is refused
// unless the unit is live or was live within the last 6 hours, and fails when the send gate
// drops it (uploads disabled, no service host, a firmware transfer), so that the caller's
// feedback shows the failure and its six-hour pause between messages does not start.
//
// Threads: the UI thread (the Alarms tab); reads shared state only and opens its own short
// database connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr int ALARMSMS_VERSION = 1;
inline constexpr double RECENT_STAR_PACKET_HOURS = 6.0;
/// The closing note of every message body.
inline constexpr std::string_view COOLDOWN_NOTE =
    "NOTE: No more automated text messages will be sent from this instrument for at least 6 hours.\r\n"
    " Please remotely monitor the equipment and if needed, reset the timer to receive more texts.";

/// URL-safe base64 of the bytes, without trailing "=".
std::string base64url(std::string_view bytes);
/// The digits of a phone number.
std::string normalize_phone(std::string_view text);
/// `G_UnitSerialNum` trimmed, or the four-digit serial when that is empty.
std::string unit_serial_full();
/// The alarm lines as a compact JSON array of strings (non-ASCII characters as they are).
std::string alarm_lines_json(const std::vector<std::string>& alarm_lines);

/// The message body: prefix and additional text without trailing line breaks, each left out when
/// empty, joined by CR LF, a CR LF after them when anything is left, then the closing note.
std::string compose_sms_body(std::string_view alarm_prefix, std::string_view additional_text);

struct AlarmSmsFields {
    std::string phone_digits;
    std::string message;
    std::vector<std::string> alarm_lines;
    std::string additional;
    std::string trigger = "manual";
    /// 16 lower-case hexadecimal characters; a new random one when empty.
    std::string request_id;
    /// Local "YYYY-MM-DDTHH:MM:SS"; the present time when empty.
    std::string timestamp;
};

/// The `!` record: "!", the four-digit serial, "ALARMSMS", the nine payload items joined by "|",
/// and the checksum.
std::string build_alarmsms_packet(const AlarmSmsFields& fields);

/// True when the newest stored gas row of the active job database is at most `hours` old (a row
/// time in the future counts as recent). Failures are logged and give false.
bool recent_star_packet_in_database(double hours = RECENT_STAR_PACKET_HOURS);

/// True when the unit's port is open, a gas packet number has been seen since start, or the job
/// database holds a recent gas row.
bool vesperline_live_data_ok();

/// Forgets the reason of the last refused request, so that the next refusal is logged whatever
/// its reason. A refusal for the same reason as the one before is not logged again.
void forget_alarm_sms_refusal();

/// Builds the request and hands it to the send gate; true only once the gate has queued it.
/// False, with the reason logged, for a phone number of fewer than 10 digits (not logged), no
/// recent unit activity, a gate that drops it, or a failure.
bool queue_alarm_sms(std::string_view phone, std::string_view message_body, const std::vector<std::string>& alarm_lines,
                     std::string_view additional_text, std::string_view trigger = "manual");

}  // namespace vl
