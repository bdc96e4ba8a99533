/*
 * Turns the text of a server answer into actions on this unit. A firmware request is looked for
 * first, then SETLG settings, then the command lists of the two command tags, which are cut into
 * single commands. Each command passes a fixed chain of checks, and what no local handler takes is
 * queued for the unit. Work that may touch the user interface goes through run_on_ui, and hooks
 * can replace the default actions. Serial numbers inside the text decide whether a request is
 * meant for this unit, and limits bound how much one answer can set off.
 */
#include "service/VL_RemoteCommands.h"

#include "core/link/VL_CommandQueue.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Post.h"
#include "service/VL_AppUpdate.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneServer.h"
#include "service/VL_FirmwareUpload.h"
#include "service/VL_Instrument.h"
#include "service/VL_UserControl.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

namespace vl {

namespace {

Guarded<RemoteCommandHooks> g_hooks{RemoteCommandHooks{}};

// The tags that end a colon payload. A tag left out of this list would not stop the payload before
// it, and its text would be read as part of that payload's commands.
constexpr std::array<std::string_view, 4> RESPONSE_TAGS{REMOTE_TAG_MANUALTYPED, REMOTE_TAG_BUTTONHIT,
                                                        REMOTE_TAG_UPLOADFIRMWARE, REMOTE_TAG_SETLG};

// Changes ASCII letters only and keeps the length, so a position found in an upper-cased copy is
// also valid in the original text.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string upper(std::string_view text) {
    std::string out(text);
    // The lambda picks the char overload; the bare name upper is ambiguous as a template argument.
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper(c); });
    return out;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool is_quote(char c) {
    return c == '"' || c == '\'';
}

/// Every position of `needle` in `haystack` (both upper case already).
std::vector<std::size_t> positions_of(std::string_view haystack, std::string_view needle) {
    std::vector<std::size_t> found;
    // The search resumes after the whole match, so matches do not overlap. The needle must not be
    // empty: the position would then never advance.
    for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos;
         pos = haystack.find(needle, pos + needle.size())) {
        found.push_back(pos);
    }
    return found;
}

/// Four digits and white space at the start: the serial and the rest after the white space.
struct Addressed {
    std::string serial;
    std::string_view rest;
};
// "1234 VER" gives the serial 1234 and the rest "VER", while "1234" alone or "12345 VER" is no
// address. The rest is a view into the caller's text and must not outlive it.
std::optional<Addressed> leading_serial(std::string_view command) {
    if (command.size() < 5 || !std::all_of(command.begin(), command.begin() + 4, is_digit) || !is_space(command[4])) {
        return std::nullopt;
    }
    std::size_t pos = 4;
    while (pos < command.size() && is_space(command[pos])) {
        ++pos;
    }
    return Addressed{std::string(command.substr(0, 4)), command.substr(pos)};
}

/// The upper-cased command less one more leading serial group.
std::string bare_upper(std::string_view command) {
    std::string text = upper(command);
    if (const auto addressed = leading_serial(text)) {
        return std::string(addressed->rest);
    }
    return text;
}

// Runs the action through the hook if set, else posts it once the GUI is ready, else calls it at
// once on the current thread. A posted action may run after the caller has returned, so callers
// capture by value and cannot learn its result.
void run_on_ui(const RemoteCommandHooks& hooks, std::string context, std::function<void()> action) {
    // The guard travels with the action, because a guard around the posting call has already ended
    // when the action runs.
    auto guarded = [context = std::move(context), action = std::move(action)] { logged(context, action); };
    if (hooks.post_to_ui) {
        hooks.post_to_ui(std::move(guarded));
    } else if (G_GUI_Ready.get()) {
        post_to_ui(std::move(guarded));
    } else {
        guarded();
    }
}

void send_reply(const RemoteCommandHooks& hooks, std::string_view record) {
    if (hooks.send_reply_forced) {
        hooks.send_reply_forced(record);
    } else {
        send_data_to_corvane(record, true);
    }
}

// --- UPLOADFIRMWARE ----------------------------------------------------------------------------

/// The unit an UPLOADFIRMWARE names: four digits right after its colon (blanks allowed), else none.
std::string firmware_target_serial(std::string_view upper_text, std::size_t after_colon) {
    std::size_t pos = after_colon;
    while (pos < upper_text.size() && (upper_text[pos] == ' ' || upper_text[pos] == '\t')) {
        ++pos;
    }
    if (pos + 4 <= upper_text.size() &&
        std::all_of(upper_text.begin() + static_cast<std::ptrdiff_t>(pos),
                    upper_text.begin() + static_cast<std::ptrdiff_t>(pos + 4), is_digit)) {
        // A fifth digit means this is no unit serial: "0042" and "0042 X" name unit 0042, "00421"
        // names none.
        if (pos + 4 == upper_text.size() || !is_digit(upper_text[pos + 4])) {
            return std::string(upper_text.substr(pos, 4));
        }
    }
    return {};
}

void handle_upload_firmware(const RemoteCommandHooks& hooks, std::string_view upper_text) {
    const std::string tag = std::string(REMOTE_TAG_UPLOADFIRMWARE) + ":";
    // Only the first UPLOADFIRMWARE in the answer is looked at, so one answer starts at most one
    // upload here.
    const auto at = upper_text.find(tag);
    if (at == std::string_view::npos) {
        return;
    }
    // A firmware upload addressed to another unit is not ours to start.
    const std::string serial = firmware_target_serial(upper_text, at + tag.size());
    // A request that names no unit is accepted; only a serial that differs from the local one
    // stops it.
    if (!serial.empty() && serial != unit_serial_4()) {
        log_info(fmt::format("UPLOADFIRMWARE ignored: serial mismatch incoming={} local={}", serial, unit_serial_4()));
        return;
    }
    run_on_ui(hooks, "Remote UPLOADFIRMWARE failed", [hooks] {
        if (hooks.upload_firmware) {
            hooks.upload_firmware();
        } else {
            start_firmware_upload(FirmwareKind::Program);
        }
    });
    write_debug("Remote UPLOADFIRMWARE triggered UPLOAD FIRMWARE (no confirm)");
}

// --- SETLG -------------------------------------------------------------------------------------
// Each matcher returns the position after its match, or npos when the text does not match there;
// given npos it returns npos, so a chain of them needs one check at its end.

/// A number as SETLG writes it: an optional sign, digits, and an optional point with digits.
std::size_t match_number(std::string_view text, std::size_t pos) {
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    const std::size_t digits_start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    // A sign without digits is no number. An incoming npos ends here too, since no position moved.
    if (pos == digits_start) {
        return std::string_view::npos;
    }
    // The point is taken only with a digit behind it: "120.5" matches whole, while "120." stops
    // before the point, and the white space expected next then fails to match.
    if (pos + 1 < text.size() && text[pos] == '.' && is_digit(text[pos + 1])) {
        ++pos;
        while (pos < text.size() && is_digit(text[pos])) {
            ++pos;
        }
    }
    return pos;
}

std::size_t match_spaces(std::string_view text, std::size_t pos) {
    const std::size_t start = pos;
    while (pos < text.size() && is_space(text[pos])) {
        ++pos;
    }
    // At least one white space character is required, so fields that touch each other are refused.
    return pos == start ? std::string_view::npos : pos;
}

std::size_t match_literal(std::string_view text, std::size_t pos, std::string_view literal) {
    // The range test comes first because substr throws for a position past the end, which is what
    // an npos from the previous matcher would be.
    return pos <= text.size() && text.substr(pos).starts_with(literal) ? pos + literal.size() : std::string_view::npos;
}

struct SetLg {
    std::string serial;
    double strokes = 0.0;
    double minutes = 0.0;
    /// The two numbers as the service wrote them, for the console.
    std::string strokes_text, minutes_text;
};

/// "SETLG:" digits, white space, "Str:" number, white space, "Time:" number, exactly as written.
std::optional<SetLg> parse_setlg_at(std::string_view text, std::size_t pos) {
    // Expects pos at the start of a "SETLG:" found by the caller and does not check it again.
    // "SETLG:42 Str:120.5 Time:30" gives serial 0042, 120.5 strokes and 30 minutes.
    pos += std::string_view("SETLG:").size();
    const std::size_t serial_start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    if (pos == serial_start) {
        return std::nullopt;
    }
    // Digits beyond the fourth are dropped, so 12345 becomes 1234. Shorter serials get leading
    // zeros to compare equal with the four-digit local serial.
    std::string serial(text.substr(serial_start, std::min<std::size_t>(4, pos - serial_start)));
    serial.insert(0, 4 - serial.size(), '0');
    // A failed match runs through the chain as npos, and the single check after match_number
    // catches it. The substr calls below rely on that check.
    const std::size_t str_start = match_literal(text, match_spaces(text, pos), "Str:");
    pos = match_number(text, str_start);
    if (pos == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t str_end = pos;
    const auto strokes = parse_finite(text.substr(str_start, str_end - str_start));
    const std::size_t time_start = match_literal(text, match_spaces(text, pos), "Time:");
    pos = match_number(text, time_start);
    if (pos == std::string_view::npos) {
        return std::nullopt;
    }
    const auto minutes = parse_finite(text.substr(time_start, pos - time_start));
    if (!strokes || !minutes) {
        return std::nullopt;  // digits beyond what a double holds
    }
    return SetLg{std::move(serial), *strokes, *minutes, std::string(text.substr(str_start, str_end - str_start)),
                 std::string(text.substr(time_start, pos - time_start))};
}

// Works on the answer as received, so a lower-case "setlg:" is not found. Each setting has its own
// guard, and a failure in one is logged under its own message.
void handle_setlg(const RemoteCommandHooks& hooks, std::string_view text) {
    std::size_t applied = 0;
    for (const std::size_t at : positions_of(text, "SETLG:")) {
        logged("SETLG parse/apply failed", [&] {
            const auto setlg = parse_setlg_at(text, at);
            if (!setlg) {
                return;
            }
            // Counts settings that parsed, including those for other units; malformed ones use up
            // nothing. The warning is written once, at the first setting over the limit.
            if (++applied > MAX_REMOTE_SETLG_PER_ANSWER) {
                if (applied == MAX_REMOTE_SETLG_PER_ANSWER + 1) {
                    log_warning(fmt::format("Remote answer holds more than {} SETLG settings; the rest are ignored",
                                            MAX_REMOTE_SETLG_PER_ANSWER));
                }
                return;
            }
            const std::string local = unit_serial_4();
            if (setlg->serial != local) {
                log_info(fmt::format("SETLG ignored: serial mismatch incoming={} local={}", setlg->serial, local));
                return;
            }
            const double minutes = setlg->minutes;
            const double strokes = setlg->strokes;
            run_on_ui(hooks, "Remote SETLG apply failed", [hooks, minutes, strokes] {
                // This action has no built-in default, so without the hook the setting is dropped
                // with a warning.
                if (!hooks.apply_bottoms_up_commit_from_chart) {
                    log_warning("Remote SETLG dropped: the Lag tab is not available");
                    return;
                }
                // Minutes come first here, the reverse of their order in the SETLG text.
                hooks.apply_bottoms_up_commit_from_chart(minutes, strokes);
            });
            write_debug(fmt::format("Remote SETLG applied: Str={} Time={}", setlg->strokes_text, setlg->minutes_text));
        });
    }
}

// --- Command lists -----------------------------------------------------------------------------

struct AnswerState {
    bool version_reply_sent = false;
    std::size_t commands = 0;
};

// Takes one command through the checks in order: address, length, user control, OEMSETUP, software
// update, version, chromatograph and finally the unit's queue. The first handler that takes it
// ends the chain, so moving a check changes who gets the command. The version reply is the
// exception: it answers the server and lets the command go on.
void handle_command(const RemoteCommandHooks& hooks, std::string_view raw, std::string_view source,
                    AnswerState& state) {
    std::string_view command = trim(raw);
    if (const auto addressed = leading_serial(command)) {
        const std::string local = unit_serial_4();
        if (addressed->serial != local) {
            log_info(fmt::format("Remote {} command ignored: serial mismatch incoming={} local={}", source,
                                 addressed->serial, local));
            return;
        }
        // From here on the command has lost its address, so the length limit and the handlers see
        // only the command itself.
        command = trim(addressed->rest);
    }
    if (command.empty()) {
        return;
    }
    if (command.size() > MAX_REMOTE_COMMAND_CHARS) {
        log_warning(fmt::format("Remote {} command of {} characters ignored (longer than {})", source, command.size(),
                                MAX_REMOTE_COMMAND_CHARS));
        return;
    }
    const std::string text(command);

    // A return inside the guarded lambdas leaves just the lambda, so this flag carries the
    // decision out to the method.
    bool taken = false;
    logged("Remote USER CONTROL command check failed", [&] {
        // The check uses an upper-cased copy; the handler below gets the text as it was sent.
        if (parse_remote_user_control_command(upper(text)).action == RemoteUserControl::Action::None) {
            return;
        }
        // Set before the action is handed over, because its result may come later. A recognised
        // user control command therefore never reaches the unit, even if the action then declines
        // it.
        taken = true;
        const std::string tag = source.empty() ? std::string("REMOTE") : upper(source);
        run_on_ui(hooks, "Remote USER CONTROL failed", [hooks, text, tag] {
            const bool acted =
                hooks.apply_user_control ? hooks.apply_user_control(text, tag) : apply_remote_user_control(text, tag);
            // The console line appears only when something was done, with the codes masked.
            if (acted) {
                write("tx", fmt::format("[Corvane {}] {}", tag, mask_user_control_codes_in_text(text)));
            }
        });
    });
    if (taken) {
        return;
    }

    // The whole command must match; "OEMSETUP" with anything behind it goes on down the chain.
    if (bare_upper(text) == "OEMSETUP") {
        run_on_ui(hooks, "Remote BUTTONHIT OEMSETUP failed", [hooks] {
            if (hooks.oem_setup) {
                hooks.oem_setup();
            } else {
                start_oem_setup();
            }
        });
        write_debug("Remote BUTTONHIT OEMSETUP triggered OEM SETUP (no confirm)");
        return;
    }

    logged("Remote update command check failed", [&] {
        // Tested before the update command, so a mistyped upload is taken here and not queued for
        // the unit.
        if (try_reject_upload_typo(text, true)) {
            taken = true;
            return;
        }
        if (is_update_software_command(text)) {
            taken = true;
            run_on_ui(hooks, "Remote UPDATE SOFTWARE failed", [hooks, text] {
                if (hooks.update_software) {
                    hooks.update_software(text);
                } else {
                    try_handle_command(text);
                }
            });
        }
    });
    if (taken) {
        return;
    }

    std::string version = bare_upper(text);
    // Accepts "ver:" and "VER::" as well as "VER".
    while (!version.empty() && version.back() == ':') {
        version.pop_back();
    }
    const bool is_version = version == "VER";
    // Repeated version requests in one answer get one reply, but each still goes on to the
    // handlers below.
    if (is_version && !state.version_reply_sent) {
        state.version_reply_sent = true;
        const std::string record =
            build_at_reply_packet(fmt::format("VESPERLINE SOFTWARE VERSION {}", G_SoftwareVersion));
        send_reply(hooks, record);
        write_debug(fmt::format("[Corvane Reply] {}", record));
    }

    logged("Remote Chromatograph command check failed", [&] {
        if (hooks.try_handle_remote_chromatograph_command && hooks.try_handle_remote_chromatograph_command(text)) {
            taken = true;
            write_debug(fmt::format("[Corvane Cmd] Chromatograph: {}", mask_user_control_codes_in_text(text)));
        }
    });
    if (taken) {
        return;
    }

    // The unit gets the plain word: "ver:" is queued as "VER". Other commands keep their spelling.
    const std::string line = is_version ? std::string("VER") : text;
    if (hooks.queue_for_unit) {
        hooks.queue_for_unit(line);
    } else {
        queue_serial_input_from_tcp(line);
    }
    write_debug(fmt::format("[Corvane Cmd] {}", mask_user_control_codes_in_text(line)));
}

/// Cuts a payload into commands at every run of ";", CR and LF.
std::vector<std::string_view> split_commands(std::string_view payload) {
    std::vector<std::string_view> commands;
    std::size_t start = 0;
    // The start may equal the size after a trailing separator; the search then finds nothing and
    // the loop ends with an empty piece.
    while (start <= payload.size()) {
        const std::size_t end = payload.find_first_of(";\r\n", start);
        const std::string_view piece =
            trim(payload.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty()) {
            commands.push_back(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return commands;
}

}  // namespace

void set_remote_command_hooks(RemoteCommandHooks hooks) {
    g_hooks.set(std::move(hooks));
}

// Tries the plain colon form first and turns to the quoted or "=" form only when that gave no
// payload. The tag matches in any letter case, while payloads keep their own. They are copied, so
// they do not depend on the text afterwards.
std::vector<std::string> extract_tag_payloads(std::string_view text, std::string_view tag) {
    const std::string upper_text = upper(text);
    const std::string upper_tag = upper(tag);
    std::vector<std::string> payloads;

    // Where every tagged payload ends: the start of any tag with its colon.
    std::vector<std::size_t> ends;
    for (const auto other : RESPONSE_TAGS) {
        const auto found = positions_of(upper_text, std::string(other) + ":");
        ends.insert(ends.end(), found.begin(), found.end());
    }
    // The tags were collected one after another, so their positions must be sorted before the
    // binary search below.
    std::sort(ends.begin(), ends.end());

    const std::string with_colon = upper_tag + ":";
    for (const std::size_t at : positions_of(upper_text, with_colon)) {
        const std::size_t start = at + with_colon.size();
        // Finds the first tag start after this one; the tag's own start is skipped because
        // upper_bound looks for a strictly greater position. With tags at 0 and 20, the first
        // payload ends at 20 and the second at the next tag or the end of the text.
        const auto next = std::upper_bound(ends.begin(), ends.end(), at);
        const std::size_t end = next == ends.end() ? text.size() : *next;
        const std::string_view payload = trim(text.substr(start, end - start));
        if (!payload.empty()) {
            payloads.emplace_back(payload);
        }
    }
    // An empty tag has to stop here, since positions_of would not end with an empty needle.
    if (!payloads.empty() || upper_tag.empty()) {
        return payloads;
    }

    // The quoted or "=" form: "TAG": "VER", 'TAG'='VER', TAG=VER. Payloads of this form may
    // overlap, so their total is bounded: a pathological answer must not cost memory squared.
    const std::size_t budget = 2 * text.size() + 1024;
    // Running total of payload bytes against the budget; a text of 100 bytes allows 1224.
    std::size_t taken = 0;
    std::size_t cached_end = 0;
    bool cached = false;
    for (const std::size_t at : positions_of(upper_text, upper_tag)) {
        std::size_t pos = at + upper_tag.size();
        // Steps over the closing quote of a quoted tag name, so that "TAG": reaches its colon.
        if (pos < text.size() && is_quote(text[pos])) {
            ++pos;
        }
        while (pos < text.size() && is_space(text[pos])) {
            ++pos;
        }
        // Without a colon or equals sign the tag is just a word in the text and carries no
        // payload.
        if (pos >= text.size() || (text[pos] != ':' && text[pos] != '=')) {
            continue;
        }
        ++pos;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
            ++pos;  // not past a line break: the payload lies on the tag's line
        }
        if (pos < text.size() && is_quote(text[pos])) {
            ++pos;
        }
        // The first terminator at or after `pos`; found once for every start before it.
        if (!cached || (cached_end != std::string_view::npos && cached_end < pos)) {
            // Searching again for each tag would rescan the same stretch many times in a long text
            // without terminators. An npos result is kept as well, and the payload then runs to
            // the end of the text.
            cached_end = text.find_first_of("\"';\r\n", pos);
            cached = true;
        }
        const std::size_t end = cached_end == std::string_view::npos ? text.size() : cached_end;
        const std::string_view payload = trim(text.substr(pos, end - pos));
        if (payload.empty()) {
            continue;
        }
        taken += payload.size();
        // The payload that crosses the budget is itself left out, and the scan ends; those stored
        // before it are still returned.
        if (taken > budget) {
            log_warning(fmt::format("Remote answer: {} payloads beyond {} bytes ignored", tag, budget));
            break;
        }
        payloads.emplace_back(payload);
    }
    return payloads;
}

void handle_server_response(std::string_view body) {
    logged("Corvane server response handling failed", [&] {
        // One copy of the hooks serves the whole answer, so installing others meanwhile does not
        // mix two sets.
        const RemoteCommandHooks hooks = g_hooks.get();
        const std::string upper_text = upper(body);
        // Has its own guard, so a failure here is reported under its own message, apart from the
        // settings and commands that follow.
        logged("Remote UPLOADFIRMWARE check failed", [&] { handle_upload_firmware(hooks, upper_text); });
        handle_setlg(hooks, body);

        AnswerState state;
        // Spans both tags: a payload sent under each of them runs once, under the first.
        std::set<std::string> seen;
        for (const auto tag : {REMOTE_TAG_MANUALTYPED, REMOTE_TAG_BUTTONHIT}) {
            for (const std::string& payload : extract_tag_payloads(body, tag)) {
                // Compares whole payloads without regard to case, before they are split.
                // "VER;exit" and "exit" are different payloads, so "exit" runs twice.
                if (!seen.insert(upper(trim(payload))).second) {
                    continue;
                }
                for (const std::string_view command : split_commands(payload)) {
                    // Counts every command after splitting, including those for other units or too
                    // long to run.
                    if (++state.commands > MAX_REMOTE_COMMANDS_PER_ANSWER) {
                        log_warning(fmt::format("Remote answer holds more than {} commands; the rest are ignored",
                                                MAX_REMOTE_COMMANDS_PER_ANSWER));
                        // Leaves the guarded action as a whole, so the remaining payloads and the
                        // second tag are skipped too.
                        return;
                    }
                    // The guard around each single command gives its failure a separate log entry.
                    logged("Remote command failed", [&] { handle_command(hooks, command, tag, state); });
                }
            }
        }
    });
}

}  // namespace vl
