/*
 * Compares the clock in a gas packet with the computer's and corrects the unit one field at a
 * time, as a state machine moved on by calls from outside. A packet that is too far off fills
 * `pending_` and sends the first command; after that a reply line or a time-out in `tick` leads to
 * a retry, the next field or idle. `current_`, `awaiting_` and `attempts_` describe the one
 * command in flight and have to change together with the front of `pending_`. Fields given up stay
 * in `failed_` until `reset`. The helpers before the class methods hold no state apart from a
 * compiled pattern.
 */
#include "core/link/VL_SetTime.h"

#include "core/link/VL_PacketParse.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace vl {

namespace {

// In calendar order, as the position plus one is the month number ("apr" is at 3 and gives 4);
// lower case, because the reply's month is lowered before the search.
constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

// Looser than the pattern in `parse_settime_response_line`: a line with the prefix and an
// unreadable time passes here, and while a command is awaited it then counts as a failed attempt.
bool holds_reply_prefix(std::string_view line) {
    return lowered(line).find(lowered(SETTIME_RESPONSE_PREFIX)) != std::string::npos;
}

/// "YYYY/MM/DD HH:MM".
std::string format_minute(const CivilTime& t) {
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

/// "YYYY-MM-DD HH:MM".
std::string format_iso_minute(const CivilTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

std::string format_packet_local(const CivilTime& t) {
    return format_packet_date(t) + " " + format_packet_time(t);
}

// Gives the year with all four digits, so that a wrong century still shows as a difference; only
// `build_settime_command` cuts it to two.
int field_of(SetTimeField field, const CivilTime& t) {
    switch (field) {
        case SetTimeField::Year:
            return t.year;
        case SetTimeField::Month:
            return t.month;
        case SetTimeField::Date:
            return t.day;
        case SetTimeField::Hours:
            return t.hour;
        case SetTimeField::Minutes:
            return t.minute;
    }
    return 0;
}

std::string field_list(const std::vector<SetTimeField>& fields) {
    std::string out;
    for (const SetTimeField field : fields) {
        if (!out.empty()) {
            out += ", ";
        }
        out += settime_field_name(field);
    }
    return out;
}

CivilTime local_now() {
    return local_civil_time(now());
}

/// Reads `min`..`max` decimal digits at `pos`.
bool read_number(std::string_view text, std::size_t& pos, std::size_t min, std::size_t max, int& out) {
    std::size_t count = 0;
    int value = 0;
    while (count < max && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    // `out` and `pos` change even when there are too few digits, so the caller has to give up on
    // false. The callers ask for four digits at most, which cannot overflow an int.
    out = value;
    return count >= min;
}

// Moves `pos` only on a match.
bool read_char(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool read_blanks(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    return pos > start;
}

/// "Y/M/D H:M[:S]" filling the whole text.
std::optional<CivilTime> read_date_time(std::string_view text, bool with_seconds) {
    CivilTime t;
    std::size_t pos = 0;
    // The && chain reads strictly from left to right, each step starting where the one before left
    // `pos`, and stops at the first part that does not fit.
    bool ok = read_number(text, pos, 4, 4, t.year) && read_char(text, pos, '/') &&
              read_number(text, pos, 1, 2, t.month) && read_char(text, pos, '/') &&
              read_number(text, pos, 1, 2, t.day) && read_blanks(text, pos) && read_number(text, pos, 1, 2, t.hour) &&
              read_char(text, pos, ':') && read_number(text, pos, 1, 2, t.minute);
    t.second = 0;
    if (ok && with_seconds) {
        ok = read_char(text, pos, ':') && read_number(text, pos, 1, 2, t.second);
    }
    // Text left over is a failure too, so "2024/03/05 07:09:12" does not pass as a time without
    // seconds; `is_valid` then turns away dates the calendar lacks.
    if (!ok || pos != text.size() || !is_valid(t)) {
        return std::nullopt;
    }
    return t;
}

}  // namespace

std::string_view settime_field_name(SetTimeField field) {
    switch (field) {
        case SetTimeField::Year:
            return "YEAR";
        case SetTimeField::Month:
            return "MONTH";
        case SetTimeField::Date:
            return "DATE";
        case SetTimeField::Hours:
            return "HOURS";
        case SetTimeField::Minutes:
            return "MINUTES";
    }
    return "";
}

// The year 2025 gives "SETTIME YEAR 25", and the fifth day of a month gives "SETTIME DATE 05".
std::string build_settime_command(SetTimeField field, const CivilTime& local) {
    const int value = field == SetTimeField::Year ? local.year % 100 : field_of(field, local);
    return fmt::format("SETTIME {} {:02d}", settime_field_name(field), value);
}

// Compares field by field, not by distance: 2024/12/31 23:58 against 2025/01/01 00:05 is only 7
// minutes, yet all five fields differ and are queued. With 10:05 against 11:05 on the same day
// only HOURS is.
std::vector<SetTimeField> params_needing_settime(const CivilTime& packet, const CivilTime& local) {
    std::vector<SetTimeField> fields;
    for (const SetTimeField field : SETTIME_PARAM_ORDER) {
        if (field_of(field, packet) != field_of(field, local)) {
            fields.push_back(field);
        }
    }
    return fields;
}

std::optional<CivilTime> parse_settime_response_line(std::string_view line) {
    // Built on the first call and kept, as compiling a pattern is costly. The weekday may be
    // missing; the seconds need two digits, while day, hour and minute may have one.
    static const std::regex reply(
        R"(current\s+time\s+is:\s*(?:[a-z]{3}\s+)?([0-9]{4})\s+([a-z]{3})\s+([0-9]{1,2})\s+([0-9]{1,2}):([0-9]{1,2}):([0-9]{2}))",
        std::regex::icase | std::regex::ECMAScript);
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(line.begin(), line.end(), m, reply)) {
        return std::nullopt;
    }
    const std::string month = lowered(m[2].str());
    const auto it = std::ranges::find(kMonths, month);
    if (it == kMonths.end()) {
        return std::nullopt;
    }
    // The numeric groups hold one to four digits and nothing else, which is why the result is
    // dereferenced without a test.
    const auto number = [&](int group) { return static_cast<int>(*parse_int(m[group].str())); };
    const CivilTime t{number(1), static_cast<int>(it - kMonths.begin()) + 1, number(3), number(4), number(5),
                      number(6)};
    if (!is_valid(t)) {
        return std::nullopt;
    }
    return t;
}

std::optional<CivilTime> parse_packet_datetime(std::string_view date, std::string_view time) {
    date = trim(date);
    time = trim(time);
    if (date.empty() || time.empty()) {
        return std::nullopt;
    }
    const std::string joined = std::string(date) + " " + std::string(time);
    const std::string_view text = joined;
    // The cuts fit the fully padded forms: "2024/03/05 07:09:12" has 19 characters and "2024/03/05
    // 07:09" has 16. Shorter text is taken whole, so "2024/3/5 7:09" fails the first reading for
    // want of seconds and passes the second.
    if (auto t = read_date_time(text.substr(0, 19), true)) {
        return t;
    }
    return read_date_time(text.substr(0, 16), false);
}

// --- The synchronisation --------------------------------------------------------------------

void VesperlineSetTimeSync::reset() {
    *this = VesperlineSetTimeSync{};
}

void VesperlineSetTimeSync::check_packet_datetime(PortHandle* port, const StarPacketRow& row) {
    // Packets keep coming while a synchronisation runs; without this test each of them would
    // rebuild the queue under the command in flight.
    if (!idle()) {
        return;
    }
    const std::optional<CivilTime> packet =
        parse_packet_datetime(row.PacketDate.value_or(""), row.PacketTime.value_or(""));
    if (!packet) {
        return;
    }
    const CivilTime local = local_now();
    const double delta = std::fabs(static_cast<double>(civil_seconds(*packet) - civil_seconds(local)));
    // Exactly 300 s is still accepted.
    if (delta <= SETTIME_TRIGGER_DELTA_SEC) {
        return;
    }
    std::vector<SetTimeField> fields = params_needing_settime(*packet, local);
    std::erase_if(fields, [&](SetTimeField f) { return failed_.contains(f); });
    const std::string packet_date = row.PacketDate.value_or("");
    const std::string packet_time = row.PacketTime.value_or("");
    // Two times more than 300 s apart must differ in some field above the seconds, so an empty
    // list means that all the differing fields have been given up. This is logged for each such
    // packet but not shown on the console.
    if (fields.empty()) {
        log_error(
            fmt::format("Vesperline date/time still wrong but all SETTIME parameters previously failed: packet={} {} "
                        "local={}",
                        packet_date, packet_time, format_minute(local)));
        return;
    }
    const std::string queue = field_list(fields);
    log_warning(
        fmt::format("Vesperline date/time mismatch (packet {} {} vs local {}, delta {:.0f} s); SETTIME queue: {}",
                    packet_date, packet_time, format_packet_local(local), delta, queue));
    write("warning", fmt::format("Clock mismatch {:.0f} s (packet {} {} vs local {}) \u2014 SETTIME: {}", delta,
                                 packet_date, packet_time, format_packet_local(local), queue));
    // The queue has to be in place before the first send, which takes its front; `queue` was
    // formatted earlier because `fields` is moved from here.
    pending_ = std::move(fields);
    send_next_field(port);
}

void VesperlineSetTimeSync::process_response_line(PortHandle* port, std::string_view line) {
    if (holds_reply_prefix(line)) {
        handle_response(port, line);
    }
}

void VesperlineSetTimeSync::feed_serial_text(PortHandle* port, std::string_view text) {
    // A reply may be split over several reads, so the text is gathered until its CR arrives. An LF
    // after the CR opens the next line, which does no harm since the prefix and the time are
    // searched for anywhere in it.
    receive_buffer_.append(text);
    std::size_t start = 0;
    for (std::size_t cr = receive_buffer_.find('\r'); cr != std::string::npos; cr = receive_buffer_.find('\r', start)) {
        const std::string line = receive_buffer_.substr(start, cr - start);
        start = cr + 1;
        process_response_line(port, line);
    }
    receive_buffer_.erase(0, start);
    // With 5000 characters and no CR, the oldest 2952 go and 2048 stay.
    if (receive_buffer_.size() > SETTIME_BUFFER_MAX) {
        receive_buffer_.erase(0, receive_buffer_.size() - SETTIME_BUFFER_KEEP);
    }
}

void VesperlineSetTimeSync::tick(PortHandle* port) {
    // `sent_at_` is not moved during a transfer, so the transfer's time counts towards the
    // time-out, which may fall due on the first pass afterwards.
    if (G_YModemMode.get() != 0 || !awaiting_) {
        return;
    }
    if (monotonic() - sent_at_ < SETTIME_RESPONSE_TIMEOUT_SEC) {
        return;
    }
    const std::string_view name = current_ ? settime_field_name(*current_) : "?";
    log_warning(
        fmt::format("SETTIME {}: no acknowledgment within {} s", name, format_number(SETTIME_RESPONSE_TIMEOUT_SEC)));
    write("warning",
          fmt::format("SETTIME {}: no response within {} s", name, format_shortest(SETTIME_RESPONSE_TIMEOUT_SEC)));
    on_attempt_failed(port, true);
}

// The front field stays in `pending_` while its command is in flight and leaves it through
// `drop_current_field`. An empty queue ends the synchronisation and makes `idle` true again.
void VesperlineSetTimeSync::send_next_field(PortHandle* port) {
    while (!pending_.empty() && failed_.contains(pending_.front())) {
        pending_.erase(pending_.begin());
    }
    if (pending_.empty()) {
        current_.reset();
        awaiting_ = false;
        return;
    }
    current_ = pending_.front();
    attempts_ = 0;
    issue_command(port, *current_);
}

// Takes the value from the clock at each call, so a retry at 10:05 of a command first sent at
// 10:04 carries 05. When no write succeeds, this method, `on_attempt_failed` and `send_next_field`
// call one another, but the depth is bounded: five fields with three attempts each make 15 rounds,
// after which the queue is empty.
void VesperlineSetTimeSync::issue_command(PortHandle* port, SetTimeField field) {
    const std::string command = build_settime_command(field, local_now());
    bool sent = false;
    if (port != nullptr) {
        sent = logged_or("SETTIME send failed", false, [&] { return port->send_command(command, "tx_settime"); });
    }
    if (!sent) {
        log_error(fmt::format("SETTIME {}: serial write failed", settime_field_name(field)));
        on_attempt_failed(port, false);
        return;
    }
    awaiting_ = true;
    // Read after the send, which may itself have waited for the pacing, so that the whole 15 s are
    // left for the reply.
    sent_at_ = monotonic();
    log_info(fmt::format("SETTIME sent ({} attempt {}): {}", settime_field_name(field), attempts_ + 1,
                         single_quoted(command)));
}

void VesperlineSetTimeSync::handle_response(PortHandle* port, std::string_view line) {
    // A time line that arrives with no command in flight is ignored.
    if (!awaiting_ || !current_) {
        return;
    }
    const std::string_view name = settime_field_name(*current_);
    const std::optional<CivilTime> reported = parse_settime_response_line(line);
    if (!reported) {
        log_warning(fmt::format("SETTIME {}: could not parse acknowledgment: {}", name, single_quoted(trim(line))));
        on_attempt_failed(port, false);
        return;
    }
    const CivilTime local = local_now();
    // Only the field just set is compared, since those later in the queue may still be wrong. The
    // local time is read afresh: a MINUTES command sent at 10:04 whose reply is handled at 10:05
    // counts as a mismatch and is sent again with 05.
    if (field_of(*current_, *reported) != field_of(*current_, local)) {
        log_warning(fmt::format("SETTIME {}: acknowledgment does not match local time (got {}, want {})", name,
                                format_iso_minute(*reported), format_iso_minute(local)));
        on_attempt_failed(port, false);
        return;
    }
    log_info(fmt::format("SETTIME {} confirmed: Vesperline reports {}", name, format_iso(*reported)));
    write("success", fmt::format("SETTIME {} OK \u2014 Vesperline reports {}", name, format_iso(*reported)));
    drop_current_field();
    send_next_field(port);
}

// `attempts_` counts failures of the current field, whatever their cause: the first and second
// lead to an immediate retry, the third puts the field in `failed_` and moves on.
void VesperlineSetTimeSync::on_attempt_failed(PortHandle* port, bool timed_out) {
    if (!current_) {
        awaiting_ = false;
        return;
    }
    ++attempts_;
    if (attempts_ < MAX_SETTIME_ATTEMPTS) {
        awaiting_ = false;
        issue_command(port, *current_);
        return;
    }
    const std::string_view name = settime_field_name(*current_);
    log_error(fmt::format("SETTIME {} failed after {} attempts{}; skipping parameter", name, attempts_,
                          timed_out ? " (timeout)" : ""));
    write("error", fmt::format("SETTIME {} failed after {} attempts \u2014 skipping", name, attempts_));
    // Has to come before `drop_current_field`, which clears `current_` and sets `attempts_` to 0.
    failed_.insert(*current_);
    drop_current_field();
    send_next_field(port);
}

void VesperlineSetTimeSync::drop_current_field() {
    if (!pending_.empty() && current_ && pending_.front() == *current_) {
        pending_.erase(pending_.begin());
    }
    current_.reset();
    awaiting_ = false;
    attempts_ = 0;
}

// --- Module operations ----------------------------------------------------------------------

namespace settime {

// Built on first use and kept to the end of the program, so `reset_sync` empties this same object
// and references to it stay good.
VesperlineSetTimeSync& active_sync() {
    static VesperlineSetTimeSync sync;
    return sync;
}

void reset_sync() {
    active_sync().reset();
}

void check_packet_datetime(PortHandle* port, const StarPacketRow& row) {
    logged("check_packet_datetime failed", [&] { active_sync().check_packet_datetime(port, row); });
}

void process_response_line(PortHandle* port, std::string_view line) {
    active_sync().process_response_line(port, line);
}

void feed_serial_text(PortHandle* port, std::string_view text) {
    logged("feed_serial_text (SETTIME) failed", [&] { active_sync().feed_serial_text(port, text); });
}

void tick(PortHandle* port) {
    logged("SETTIME tick failed", [&] { active_sync().tick(port); });
}

}  // namespace settime

}  // namespace vl
