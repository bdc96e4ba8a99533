/*
 * Reads and writes the gas chart's settings text, in which a line gives a name its colour, scale
 * and shown flag, or just one flag or number. File bytes and the built-in defaults both pass
 * through parse_chart_settings_text and parse_line, so one set of rules governs them. Loading
 * falls back to the defaults when the file is missing or unreadable; saving gives up when an
 * existing file cannot be read. A save lays the chart's tables over the file's before
 * format_chart_settings writes them. Only the default text is kept between calls, so each load
 * goes to the disk again.
 */
#include "charts/VL_GasChartSettings.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace vl {

namespace {

// One built-in trace. The table feeds the default text and also answers saved_trace_checkbox_state
// for names the file leaves out, so an edit to it changes both.
struct DefaultTrace {
    std::string_view name;
    Rgb color;
    bool automatic;
    double min, max;
    bool shown;
};

// clang-format off
constexpr std::array<DefaultTrace, 46> DEFAULT_TRACES{{
    {"DrillDepth", {0, 0, 255}, true, 0.0, 0.0, true},
    {"BitDepth", {255, 128, 64}, true, 0.0, 0.0, false},
    {"StrokeLagDepth", {53, 103, 134}, true, 0.0, 0.0, false},
    {"TimeLagDepth", {90, 158, 132}, true, 0.0, 0.0, false},
    {"GasUnits", {255, 0, 0}, false, 0.0, 2000.0, true},
    {"Oxygen", {0, 0, 255}, false, 0.0, 25.0, true},
    {"CO2", {128, 0, 255}, false, 0.0, 5.0, false},
    {"attenuation", {196, 109, 230}, true, 0.0, 0.0, false},
    {"BdTemp", {176, 156, 60}, false, 0.0, 130.0, false},
    {"ROP_Min_Ft", {135, 95, 171}, true, 0.0, 0.0, false},
    {"ROP_Ft_Hr", {100, 211, 223}, true, 0.0, 0.0, false},
    {"Flow_lph", {255, 128, 0}, false, -125.0, 125.0, false},
    {"SamVac_mmhg", {0, 128, 0}, true, -300.0, 300.0, false},
    {"DC_Volts", {128, 0, 0}, false, 0.0, 16.0, false},
    {"GU_low_V", {183, 183, 114}, false, 0.0, 5.0, false},
    {"GU_high_V", {101, 127, 182}, false, 0.0, 5.0, false},
    {"CG_cycle_num", {58, 82, 68}, true, 0.0, 0.0, false},
    {"H2SVolts", {81, 61, 119}, false, 0.0, 5.0, false},
    {"H2Sppm", {255, 128, 0}, false, 0.0, 500.0, false},
    {"SampPumpSpeed", {76, 92, 176}, false, 0.0, 250.0, false},
    {"ACVolts", {128, 0, 128}, false, 0.0, 250.0, false},
    {"ACFreq", {102, 174, 86}, false, 0.0, 130.0, false},
    {"P12VAmps", {64, 0, 0}, false, 0.0, 15.0, false},
    {"KTXTemp", {211, 217, 64}, false, 0.0, 150.0, false},
    {"CGPrs_mmhg", {65, 120, 196}, false, 0.0, 1500.0, false},
    {"C1_GU", {177, 151, 62}, false, 0.0, 200.0, false},
    {"C2_GU", {152, 51, 89}, false, 0.0, 200.0, false},
    {"C3_GU", {200, 173, 215}, false, 0.0, 200.0, false},
    {"IC4_GU", {126, 206, 194}, false, 0.0, 200.0, false},
    {"NC4_GU", {78, 125, 171}, false, 0.0, 200.0, false},
    {"Exh_Prs_mmhg", {137, 115, 143}, false, 0.0, 250.0, false},
    {"CG_Prs_Temp", {102, 182, 229}, false, 0.0, 210.0, false},
    {"IC5_GU", {161, 220, 119}, false, 0.0, 200.0, false},
    {"NC5_GU", {90, 202, 182}, false, 0.0, 200.0, false},
    {"PumpsOnFlag", {255, 128, 0}, true, 0.0, 0.0, true},
    {"OnBottomFlag", {0, 128, 0}, true, 0.0, 0.0, true},
    {"Azimuth", {128, 128, 255}, false, 0.0, 360.0, false},
    {"Inclination", {219, 62, 108}, false, 0.0, 360.0, false},
    {"TotalStrokes", {64, 188, 64}, true, 0.0, 0.0, false},
    {"TotalSPM", {0, 128, 0}, false, 0.0, 500.0, false},
    {"WITSA", {0, 128, 255}, false, 0.0, 5000.0, false},
    {"WITSB", {255, 128, 0}, false, 0.0, 500.0, false},
    {"WITSC", {128, 0, 0}, false, 0.0, 50000.0, false},
    {"WITSD", {0, 128, 0}, false, 0.0, 50000.0, false},
    {"WITSE", {0, 0, 0}, false, 0.0, 500.0, false},
    {"WITSF", {128, 128, 255}, false, 0.0, 360.0, false},
}};
// clang-format on

#ifdef _WIN32
constexpr std::string_view PLATFORM_LINE_END = "\r\n";
#else
constexpr std::string_view PLATFORM_LINE_END = "\n";
#endif

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        // tolower takes values in the unsigned char range; a plain char above 127 may be negative,
        // and passing that is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Only these five words, in any letter case, read true. An empty part or a 2 reads false, the
// opposite default to automatic_flag.
bool truthy(std::string_view part) {
    const std::string t = lower(part);
    return t == "1" || t == "true" || t == "t" || t == "yes" || t == "on";
}

/// The automatic flag: only the words for "off" read false; anything else is automatic.
bool automatic_flag(std::string_view part) {
    const std::string t = lower(part);
    return !(t == "0" || t == "false" || t == "f" || t == "off");
}

// Empty parts are kept so that positions hold: 255,0,,1 gives four parts, the third empty. The
// views point into the caller's text and must not outlive it.
std::vector<std::string_view> split_parts(std::string_view rest) {
    std::vector<std::string_view> parts;
    if (rest.empty()) {
        return parts;
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = rest.find(',', pos);
        parts.push_back(trim(rest.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
        if (comma == std::string_view::npos) {
            return parts;
        }
        pos = comma + 1;
    }
}

// The number of parts picks the form. DrillDepth:0,0,255,1,0,0,1 stores blue, an automatic range
// with 0 and 0, and the state shown. Blank lines, # lines, lines without a colon or a name, and
// lines with two parts change nothing.
void parse_line(std::string_view raw, ChartSettings& out) {
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') {
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = trim(line.substr(0, colon));
    if (name.empty()) {
        return;
    }
    const std::vector<std::string_view> parts = split_parts(line.substr(colon + 1));
    // Tested before the flag form, which also has one part. The return stands outside the inner
    // test, so a bad number is dropped rather than stored as a checkbox state.
    if (name == INCHES_PER_HOUR_OPTION && parts.size() == 1) {
        if (const auto value = parse_finite(parts[0])) {
            out.options.put(name, *value);
        }
        return;
    }
    if (parts.size() >= 3) {
        // All three channels are read before anything is stored, so one bad number drops the whole
        // line, range and flag included. Numbers out of bounds move to the edge: 300 becomes 255
        // and -5 becomes 0.
        std::array<int, 3> rgb{};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto v = parse_int(parts[i]);
            if (!v) {
                return;
            }
            rgb[i] = static_cast<int>(std::clamp<std::int64_t>(*v, 0, 255));
        }
        out.colors.put(name, Rgb{rgb[0], rgb[1], rgb[2]});
        if (parts.size() >= 6) {
            const auto min = parse_finite(parts[4]);
            const auto max = parse_finite(parts[5]);
            // Both ends must be finite or no range is stored; the colour already put stays.
            if (min && max) {
                out.ranges.put(name, TraceRange{automatic_flag(parts[3]), *min, *max});
            }
        }
        // An empty seventh part stores no state, which leaves the choice to
        // saved_trace_checkbox_state instead of forcing the trace off.
        if (parts.size() >= 7 && !parts[6].empty()) {
            out.states.put(name, truthy(parts[6]));
        }
        return;
    }
    if (parts.size() == 1 && !parts[0].empty()) {
        out.states.put(name, truthy(parts[0]));
    }
}

std::string describe(const std::filesystem::path& path) {
    return path_to_utf8(path);
}

const DefaultTrace* default_trace(std::string_view name) {
    for (const auto& t : DEFAULT_TRACES) {
        if (t.name == name) {
            return &t;
        }
    }
    return nullptr;
}

/// DEPENDENT (its legacy name moved first) when the file lives there, else the file's own folder.
void ensure_settings_folder(const std::filesystem::path& path) {
    if (path.parent_path() == get_dependent_dir()) {
        ensure_dependent_dir();
    }
    std::filesystem::create_directories(path.parent_path());
}

}  // namespace

ChartSettings parse_chart_settings_lines(const std::vector<std::string_view>& lines) {
    ChartSettings out;
    for (const auto line : lines) {
        parse_line(line, out);
    }
    return out;
}

ChartSettings parse_chart_settings_text(std::string_view text) {
    // The line views below point into this string, so it has to live until the parsing is done.
    const std::string repaired = file_text_from_bytes(text);
    std::vector<std::string_view> lines;
    const std::string_view all = repaired;
    std::size_t pos = 0;
    // When no break is left, end becomes the size and pos goes one past it, which ends the loop. A
    // \r\n pair yields an extra empty line, which parse_line skips.
    while (pos <= all.size()) {
        const std::size_t end = std::min(all.find_first_of("\r\n", pos), all.size());
        lines.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    return parse_chart_settings_lines(lines);
}

const std::string& default_chart_settings_text() {
    static const std::string text = [] {
        std::string out;
        for (const auto& t : DEFAULT_TRACES) {
            // The order must match the positions parse_line reads: three channels, automatic flag,
            // min, max, shown.
            out += fmt::format("{}:{},{},{},{},{},{},{}\n", t.name, t.color.r, t.color.g, t.color.b,
                               t.automatic ? 1 : 0, format_number(t.min), format_number(t.max), t.shown ? 1 : 0);
        }
        for (const auto label : INCH_PER_HOUR_BOX_LABELS) {
            out += fmt::format("{}:0\n", label);
        }
        out += fmt::format("{}:{}\n", INCHES_PER_HOUR_OPTION, format_number(INCHES_PER_HOUR_DISPLAY_CORRECTION));
        return out;
    }();
    return text;
}

// Parsed anew on each call, so the defaults obey the same rules as a file and the caller may
// change its result freely.
ChartSettings default_chart_settings() {
    return parse_chart_settings_text(default_chart_settings_text());
}

// The defaults replace the file as a whole and are not mixed in: a readable file that names two
// traces yields just those two.
ChartSettings parse_chart_settings_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        log_info(fmt::format("ChartSettings.txt not found at {} — using built-in defaults", describe(path)));
        return default_chart_settings();
    }
    std::string bytes;
    if (!read_file_bytes(path, bytes)) {
        log_exception(fmt::format("_parse_chart_settings_file read failed for {}", describe(path)),
                      std::make_exception_ptr(std::runtime_error("the file cannot be read")));
        return default_chart_settings();
    }
    return parse_chart_settings_text(bytes);
}

// True only when this call wrote the file. False means that a regular file was already there and
// left alone, or that the attempt failed and was logged.
bool ensure_chart_settings_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    try {
        ensure_settings_folder(path);
        std::string error;
        if (!write_file_replacing(path, default_chart_settings_text(), &error)) {
            throw std::runtime_error(error);
        }
    } catch (...) {
        log_exception(fmt::format("ensure_chart_settings_file failed for {}", describe(path)));
        return false;
    }
    log_info(fmt::format("Created ChartSettings.txt from built-in defaults at {}", describe(path)));
    return true;
}

NamedTable<Rgb> load_field_colors(const std::filesystem::path& path) {
    return parse_chart_settings_file(path).colors;
}

NamedTable<bool> load_checkbox_settings(const std::filesystem::path& path) {
    return parse_chart_settings_file(path).states;
}

double load_inches_per_hour_display_correction(const std::filesystem::path& path) {
    const ChartSettings s = parse_chart_settings_file(path);
    // The fallback and the file's value are both clamped, so a number outside the limits comes
    // back as the nearer limit.
    const double* value = s.options.find(INCHES_PER_HOUR_OPTION);
    return std::clamp(value ? *value : INCHES_PER_HOUR_DISPLAY_CORRECTION, INCHES_PER_HOUR_CORRECTION_MIN,
                      INCHES_PER_HOUR_CORRECTION_MAX);
}

// The colour table decides which traces get a full line. A coloured trace without a range is
// written with TraceRange's initial values, and one without a state as 0. A range whose name has
// no colour gets no line.
std::string format_chart_settings(const NamedTable<Rgb>& colors, const NamedTable<TraceRange>& ranges,
                                  const NamedTable<bool>& states, std::optional<double> correction,
                                  std::string_view line_end) {
    std::string out;
    // Entries are taken whole, not by structured binding, on which clang-tidy 16's optional check crashes.
    for (const auto& entry : colors.entries()) {
        const std::string& name = entry.first;
        const Rgb& c = entry.second;
        const TraceRange* found = ranges.find(name);
        const TraceRange range = found != nullptr ? *found : TraceRange{};
        const bool* shown = states.find(name);
        out += fmt::format("{}:{},{},{},{},{},{},{}{}", name, c.r, c.g, c.b, range.automatic ? 1 : 0,
                           format_number(range.min), format_number(range.max), shown && *shown ? 1 : 0, line_end);
    }
    for (const auto& entry : states.entries()) {
        if (!colors.contains(entry.first)) {
            out += fmt::format("{}:{}{}", entry.first, entry.second ? 1 : 0, line_end);
        }
    }
    if (correction) {
        out += fmt::format("{}:{}{}", INCHES_PER_HOUR_OPTION, format_number(*correction), line_end);
    }
    return out;
}

// Held entries win and the file only fills gaps, table by table: a trace held with a new colour
// but no range keeps that colour and takes the file's range. Options are not merged;
// save_chart_settings hands the correction to the formatter itself.
ChartSettings merge_chart_settings_for_save(const ChartSettings& held, const ChartSettings& file) {
    ChartSettings out = held;
    for (const auto& [name, color] : file.colors.entries()) {
        if (!out.colors.contains(name)) {
            out.colors.put(name, color);
        }
    }
    for (const auto& [name, range] : file.ranges.entries()) {
        if (!out.ranges.contains(name)) {
            out.ranges.put(name, range);
        }
    }
    for (const auto& [name, state] : file.states.entries()) {
        if (!out.states.contains(name)) {
            out.states.put(name, state);
        }
    }
    return out;
}

bool save_chart_settings(const NamedTable<Rgb>& colors, const NamedTable<TraceRange>& ranges,
                         const NamedTable<bool>& states, const std::filesystem::path& path,
                         std::optional<double> correction) {
    // What the chart was made from: the file, or the built-in text while there is none.
    ChartSettings file = default_chart_settings();
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::string bytes;
        if (!read_file_bytes(path, bytes)) {
            // Without the old file its other scales would be lost: leave it as it is.
            log_error(fmt::format("Gas chart settings not saved: {} cannot be read", describe(path)));
            write("error", fmt::format("Gas chart settings not saved: {} cannot be read.", describe(path)));
            return false;
        }
        file = parse_chart_settings_text(bytes);
    }
    // Merging keeps the lines of traces that the file or the defaults name but the chart does not
    // hold.
    const ChartSettings merged = merge_chart_settings_for_save(ChartSettings{colors, ranges, states, {}}, file);
    const std::string text =
        format_chart_settings(merged.colors, merged.ranges, merged.states, correction, PLATFORM_LINE_END);
    std::string error;
    try {
        ensure_settings_folder(path);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // A folder failure has already filled error, so the write is not tried; otherwise error brings
    // back the write's own message for the log.
    if (error.empty() && write_file_replacing(path, text, &error)) {
        return true;
    }
    log_error(fmt::format("Gas chart settings not saved to {}: {}", describe(path), error));
    write("error", fmt::format("Gas chart settings not saved to {}: {}", describe(path), error));
    return false;
}

// Colour and range gaps are filled separately, and entries already present stay. Without
// unnamed_color a field the file does not colour stays uncoloured, yet it still gets a range, from
// the file or with TraceRange's initial values.
void adopt_saved_trace_settings(NamedTable<Rgb>& colors, NamedTable<TraceRange>& ranges,
                                const std::vector<std::string>& fields, const ChartSettings& file,
                                std::optional<Rgb> unnamed_color) {
    for (const auto& field : fields) {
        if (!colors.contains(field)) {
            if (const Rgb* saved = file.colors.find(field)) {
                colors.put(field, *saved);
            } else if (unnamed_color) {
                colors.put(field, *unnamed_color);
            }
        }
        if (!ranges.contains(field)) {
            const TraceRange* saved = file.ranges.find(field);
            ranges.put(field, saved ? *saved : TraceRange{});
        }
    }
}

// The file's word comes first, even when it says off, then the built-in table. BitDepth missing
// from the file gives false; a name found in neither gives nothing, so the caller can tell unknown
// from off.
std::optional<bool> saved_trace_checkbox_state(std::string_view field, const NamedTable<bool>& file_states) {
    if (const bool* state = file_states.find(field)) {
        return *state;
    }
    if (const DefaultTrace* builtin = default_trace(field)) {
        return builtin->shown;
    }
    if (field == "DrillDepth" || field == "GasUnits") {
        return true;
    }
    return std::nullopt;
}

// A label the file lacks reads as off, where an unknown trace would give nothing.
bool saved_inch_box_state(std::string_view label, const NamedTable<bool>& file_states) {
    const bool* state = file_states.find(label);
    return state != nullptr && *state;
}

}  // namespace vl
