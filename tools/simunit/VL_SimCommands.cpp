/*
 * Answers the text commands sent to the simulated unit. A line is cut into words, the first word
 * picks an entry of a fixed table, and that entry's handler checks its own arguments, changes the
 * unit or the well, and adds its replies. Handlers share one context, whose words are views into
 * the received line, so whatever is kept must be copied. A malformed command changes nothing and
 * is answered with its usage. The finished replies are cleared of packet characters before they go
 * back to the caller.
 */
#include "simunit/VL_SimCommands.h"

#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace vl::sim {

namespace {

// Sunday comes first because `current_time_line` indexes this with 0 for Sunday.
constexpr std::array<std::string_view, 7> WEEKDAYS{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Compares without regard to case. The sizes are checked first because `std::equal` would
// otherwise read past a shorter `b`, and the casts are needed because `toupper` is undefined for
// negative `char` values.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Takes the time between the first of this month and the first of the next, so leap years come
// from the calendar functions: February 2024 gives 29. December has to step into January of the
// next year.
int days_in_month(int year, int month) {
    const CivilTime first{year, month, 1, 0, 0, 0};
    const CivilTime next = month == 12 ? CivilTime{year + 1, 1, 1, 0, 0, 0} : CivilTime{year, month + 1, 1, 0, 0, 0};
    return static_cast<int>((civil_seconds(next) - civil_seconds(first)) / 86400);
}

// The well's own time without the unit's offset. Rounding down drops the part of a second: 12.9 s
// after the start counts as 12.
std::int64_t well_clock_seconds(const WellConfig& well, double well_seconds) {
    return civil_seconds(well.start) + static_cast<std::int64_t>(std::floor(well_seconds));
}

void identify(CommandContext& ctx) {
    ctx.replies.push_back(identity_line(ctx.unit.identity, ctx.unit.serial));
}

void set_packet_number(CommandContext& ctx) {
    // The closing SET is required, as in "SETPACKETNUM 500 SET"; without it the number stays empty
    // and the usage is sent.
    const auto number =
        ctx.words.size() == 3 && same_word(ctx.words[2], "SET") ? parse_int(ctx.words[1]) : std::nullopt;
    if (!number || *number < 0) {
        ctx.replies.emplace_back("SETPACKETNUM ERROR - USE SETPACKETNUM <number> SET");
        return;
    }
    ctx.unit.next_packet_number = *number;
    ctx.replies.push_back(fmt::format("PACKET NUMBER SET TO {}", *number));
}

void set_time(CommandContext& ctx) {
    const auto value = ctx.words.size() == 3 ? parse_int(ctx.words[2]) : std::nullopt;
    const std::string field = ctx.words.size() == 3 ? upper(ctx.words[1]) : std::string();
    // Starts from what the unit's clock shows now, so the fields that are not named keep their
    // values.
    CivilTime t = unit_clock(ctx.unit, ctx.well.config(), ctx.well_seconds);
    bool ok = value.has_value();
    if (ok) {
        // Clamped before narrowing, so that a huge number cannot wrap round into a valid one. Both
        // -1 and 10000 lie outside the ranges below and are refused.
        const auto v = static_cast<int>(std::clamp<std::int64_t>(*value, -1, 10000));
        if (field == "YEAR" && v >= 0 && v <= 99) {
            t.year = 2000 + v;
        } else if (field == "MONTH" && v >= 1 && v <= 12) {
            t.month = v;
        } else if (field == "DATE" && v >= 1 && v <= days_in_month(t.year, t.month)) {
            t.day = v;
        } else if (field == "HOURS" && v >= 0 && v <= 23) {
            t.hour = v;
        } else if (field == "MINUTES" && v >= 0 && v <= 59) {
            t.minute = v;
        } else if (field == "SECONDS" && v >= 0 && v <= 59) {
            t.second = v;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        ctx.replies.emplace_back("SETTIME ERROR - USE SETTIME YEAR|MONTH|DATE|HOURS|MINUTES|SECONDS <value>");
        return;
    }
    // A clock chip keeps the day inside the month when the month or year moves under it.
    t.day = std::min(t.day, days_in_month(t.year, t.month));
    // Only the distance from the well's clock is stored, so the unit's clock runs on with the
    // well. It is measured afresh, not added to the old offset: with the well at 10:00:00, a unit
    // clock set to 12:00:00 gives 7200.
    ctx.unit.clock_offset_sec = civil_seconds(t) - well_clock_seconds(ctx.well.config(), ctx.well_seconds);
    ctx.replies.push_back(current_time_line(t));
}

void report_time(CommandContext& ctx) {
    ctx.replies.push_back(current_time_line(unit_clock(ctx.unit, ctx.well.config(), ctx.well_seconds)));
}

void set_lag_depth(CommandContext& ctx) {
    // Only a refusal is answered, so an empty reply list here means that the depth was accepted.
    const auto depth = ctx.words.size() == 2 ? parse_finite(ctx.words[1]) : std::nullopt;
    if (!depth || *depth < 0) {
        ctx.replies.emplace_back("LAGDEPTH ERROR - USE LAGDEPTH <feet>");
        return;
    }
    // No reply: the depth comes back in the lag field of every following packet.
    ctx.unit.lag_depth = *depth;
}

/// Components a unit of this serial analyses: all seven on an enhanced unit, C1 to NC4 otherwise.
int cg_components(const UnitState& unit) {
    return unit.serial >= 5000 && unit.serial <= 5999 ? CG_COMPONENT_COUNT : 5;
}

void write_expected_time(CommandContext& ctx) {
    const std::string token = ctx.words.size() == 3 ? upper(ctx.words[1]) : std::string();
    const auto seconds = ctx.words.size() == 3 ? parse_int(ctx.words[2]) : std::nullopt;
    const auto* it = std::find(CG_COMPONENT_NAMES.begin(), CG_COMPONENT_NAMES.end(), token);
    // An unknown name leaves the iterator at the end, and its index is then too high for the unit,
    // so the one test below refuses it too. That test also turns away a known component the unit
    // does not analyse: index 5 on a unit with five.
    const auto component = static_cast<int>(it - CG_COMPONENT_NAMES.begin());
    if (!seconds || *seconds < 0 || *seconds > 3600 || component >= cg_components(ctx.unit)) {
        ctx.replies.emplace_back("WRITEETIME ERROR - USE WRITEETIME C1|C2|C3|IC4|NC4|IC5|NC5 <seconds>");
        return;
    }
    // The detection window of the component moves to the new time from the next sample on.
    ctx.well.set_expected_peak_seconds(component, static_cast<double>(*seconds));
    ctx.replies.push_back(fmt::format("{} EXPECTED PEAK {} SEC [TIMING SET]", token, *seconds));
}

// Lists just the components this unit analyses, under a heading line. Peak times are rounded to
// whole seconds, the unit WRITEETIME takes them in.
void read_cal_factors(CommandContext& ctx) {
    ctx.replies.emplace_back("CG CORRECTION FACTOR / EXPECTED PEAK SEC");
    for (int k = 0; k < cg_components(ctx.unit); ++k) {
        ctx.replies.push_back(fmt::format("{} {:.5f} {}", CG_COMPONENT_NAMES[static_cast<std::size_t>(k)],
                                          ctx.unit.cg_cal_factor[static_cast<std::size_t>(k)],
                                          std::llround(ctx.well.expected_peak_seconds(k))));
    }
}

void read_register(CommandContext& ctx) {
    const auto number = ctx.words.size() == 2 ? parse_int(ctx.words[1]) : std::nullopt;
    if (!number) {
        ctx.replies.emplace_back("READREG ERROR - USE READREG <register>");
        return;
    }
    // Looked up with `find`, because `[]` would create the register just by reading it. A register
    // that was never set reads as 0.
    const auto it = ctx.unit.registers.find(*number);
    ctx.replies.push_back(fmt::format("REGISTER {} = {}", *number, it == ctx.unit.registers.end() ? 0 : it->second));
}

void set_register(CommandContext& ctx) {
    const auto number = ctx.words.size() == 3 ? parse_int(ctx.words[1]) : std::nullopt;
    const auto value = ctx.words.size() == 3 ? parse_int(ctx.words[2]) : std::nullopt;
    if (!number || !value) {
        ctx.replies.emplace_back("SETREG ERROR - USE SETREG <register> <value>");
        return;
    }
    ctx.unit.registers[*number] = *value;
    ctx.replies.push_back(fmt::format("REGISTER {} SET TO {}", *number, *value));
}

void set_depth(CommandContext& ctx) {
    const auto depth = ctx.words.size() == 2 ? parse_finite(ctx.words[1]) : std::nullopt;
    if (!depth || *depth < 0) {
        ctx.replies.emplace_back("SETDEPTH ERROR - USE SETDEPTH <feet>");
        return;
    }
    // The number is parsed only to check it; the text is kept as sent, so "1234.50" does not lose
    // its last zero.
    ctx.unit.depth = std::string(ctx.words[1]);
    ctx.replies.push_back(fmt::format("DEPTH SET TO {}", ctx.words[1]));
}

void set_job_number(CommandContext& ctx) {
    // "SETJOBNUM <job> SET": the job may hold blanks; it is what lies between the two words.
    if (ctx.words.size() < 3 || !same_word(ctx.words.back(), "SET")) {
        ctx.replies.emplace_back("SETJOBNUM ERROR - USE SETJOBNUM <job> SET");
        return;
    }
    // The words are views into one line, so the stretch from the second word to the last but one
    // keeps the blanks between them: "SETJOBNUM A  12 SET" gives "A  12". This pointer range holds
    // only while the words point into the same buffer.
    const char* first = ctx.words[1].data();
    const char* last = ctx.words[ctx.words.size() - 2].data() + ctx.words[ctx.words.size() - 2].size();
    ctx.unit.job = std::string(first, last);
    ctx.replies.push_back(fmt::format("JOB NUMBER SET TO {}", ctx.unit.job));
}

void report_version(CommandContext& ctx) {
    ctx.replies.push_back(fmt::format("FIRMWARE VERSION {} SERIAL {}", SIM_FIRMWARE_VERSION, ctx.unit.serial));
}

void shut_down(CommandContext& ctx) {
    ctx.unit.shut_down = true;
    ctx.replies.emplace_back("UNIT IN SHUTDOWN MODE");
}

void calibrate(CommandContext& ctx) {
    const std::string what = ctx.words.size() == 2 ? upper(ctx.words[1]) : std::string();
    if (what != "VAC" && what != "FLOW" && what != "CG") {
        ctx.replies.emplace_back("CALIBRATE ERROR - USE CALIBRATE VAC|FLOW|CG");
        return;
    }
    // Counted under the upper-case name, so "vac" and "VAC" share one entry.
    ++ctx.unit.calibrations[what];
    ctx.replies.push_back(fmt::format("CALIBRATE {} COMPLETE", what));
}

void link_module(CommandContext& ctx) {
    if (ctx.words.size() != 2 || !same_word(ctx.words[1], "KTX")) {
        ctx.replies.emplace_back("LINK ERROR - USE LINK KTX");
        return;
    }
    ctx.unit.ktx_linked = true;
    ctx.replies.emplace_back("KTX LINK OPEN");
}

// Works only between LINK KTX and EXIT: the first sets the flag tested here and the second clears
// it.
void oem_setup(CommandContext& ctx) {
    if (!ctx.unit.ktx_linked) {
        ctx.replies.emplace_back("OEMSETUP ERROR - LINK KTX FIRST");
        return;
    }
    ++ctx.unit.oem_setups;
    ctx.replies.emplace_back("OEM SETUP COMPLETE - FACTORY SETTINGS AND ZEROS RESTORED");
}

void close_link(CommandContext& ctx) {
    // Reads and clears the flag in one step; a second EXIT finds no link and says so, without
    // harm.
    const bool was_linked = std::exchange(ctx.unit.ktx_linked, false);
    ctx.replies.emplace_back(was_linked ? "KTX LINK CLOSED" : "NO LINK OPEN");
}

void list_commands(CommandContext& ctx) {
    std::string line = "COMMANDS:";
    // Goes through `unit_commands` because the table is defined further down and itself refers to
    // this handler.
    for (const auto& command : unit_commands()) {
        line += ' ';
        line += command.usage;
        line += ';';
    }
    // Drops the semicolon after the last command.
    line.pop_back();
    ctx.replies.push_back(line);
}

// Word to match, usage shown by HELP, and handler. The size is written out and has to change with
// the entries: a spare one would have no handler and would show up blank in HELP.
constexpr std::array<UnitCommand, 19> COMMANDS{{
    {"?", "?", identify},
    {"READREG", "READREG <n>", read_register},
    {"SETREG", "SETREG <n> <value>", set_register},
    {"SETDEPTH", "SETDEPTH <ft>", set_depth},
    {"SETJOBNUM", "SETJOBNUM <job> SET", set_job_number},
    {"VER", "VER", report_version},
    {"SHUTDOWN", "SHUTDOWN", shut_down},
    {"CALIBRATE", "CALIBRATE VAC|FLOW|CG", calibrate},
    {"LINK", "LINK KTX", link_module},
    {"OEMSETUP", "OEMSETUP", oem_setup},
    {"EXIT", "EXIT", close_link},
    {"SETPACKETNUM", "SETPACKETNUM <n> SET", set_packet_number},
    {"SETTIME", "SETTIME <field> <value>", set_time},
    {"GETTIME", "GETTIME", report_time},
    {"TIME", "TIME", report_time},
    {"LAGDEPTH", "LAGDEPTH <ft>", set_lag_depth},
    {"WRITEETIME", "WRITEETIME <component> <s>", write_expected_time},
    {"READCF", "READCF", read_cal_factors},
    {"HELP", "HELP", list_commands},
}};

/// Replaces the packet characters, so a reply that quotes what it was sent stays a reply.
std::string reply_safe(std::string text) {
    for (auto& c : text) {
        if (c == '*' || c == '&' || c == '^') {
            c = '?';
        }
    }
    return text;
}

}  // namespace

// The span points at a table that lives as long as the program, so callers may keep it.
std::span<const UnitCommand> unit_commands() {
    return COMMANDS;
}

CivilTime unit_clock(const UnitState& unit, const WellConfig& well, double well_seconds) {
    return civil_from_seconds(well_clock_seconds(well, well_seconds) + unit.clock_offset_sec);
}

std::string current_time_line(const CivilTime& t) {
    // Day 0 gives (0 + 4) mod 7 = 4, "Thu". `floor_mod` keeps the index from going negative before
    // 1970: day -1 gives 3, "Wed".
    const auto weekday = floor_mod(days_from_civil(t.year, t.month, t.day) + 4, 7);  // 1970-01-01 was a Thursday
    return fmt::format("Current time is: {} {:04d} {} {:02d} {:02d}:{:02d}:{:02d}", WEEKDAYS[weekday], t.year,
                       MONTHS[std::clamp(t.month, 1, 12) - 1], t.day, t.hour, t.minute, t.second);
}

// Runs one line and returns its replies. The context holds references to the unit, the well and
// the reply list, so handlers act on the caller's objects directly.
std::vector<std::string> run_command_line(UnitState& unit, WellGenerator& well, double well_seconds,
                                          std::string_view line) {
    std::vector<std::string> replies;
    CommandContext ctx{unit, well, well_seconds, {}, replies};
    std::size_t pos = 0;
    // Runs of blanks and tabs count as one gap, and those at either end make no word: "  VER  "
    // yields just "VER".
    while (pos < line.size()) {
        const auto start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        const auto end = line.find_first_of(" \t", start);
        ctx.words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        pos = end == std::string_view::npos ? line.size() : end;
    }
    // A blank line is ignored without a reply; the lookup below relies on there being a first
    // word.
    if (ctx.words.empty()) {
        return replies;
    }
    const auto it = std::find_if(COMMANDS.begin(), COMMANDS.end(),
                                 [&](const UnitCommand& c) { return same_word(c.word, ctx.words[0]); });
    if (it == COMMANDS.end()) {
        replies.push_back("UNKNOWN COMMAND " + upper(ctx.words[0]));
    } else if (unit.refusing && it->word != "?") {
        replies.emplace_back("BUSY - COMMAND REFUSED");
    } else {
        it->handler(ctx);
    }
    // Only the replies are altered, not what was stored: a job set to "A*1" is kept so, while the
    // reply quotes "A?1".
    for (auto& reply : replies) {
        reply = reply_safe(std::move(reply));
    }
    return replies;
}

}  // namespace vl::sim
