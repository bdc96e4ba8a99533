/*
 * Builds the header text of a LAS file, reads the primary file for the preview, and holds the
 * parts of the periodic second copy. create_las_head works in one pass from top to bottom: the
 * dialect decides which lines appear and in which order, the options decide units and curves, and
 * a HeaderText gathers the result. The second copy goes from typed name to path, from entry text
 * to minutes and from ticks to a due signal. copy_file_replacing then does the disk work through a
 * temporary file beside the target, so a failed copy leaves the target alone.
 */
#include "las/VL_LasFiles.h"

#include "las/VL_LasInfo.h"
#include "las/VL_LasRules.h"

#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_ErrorText.h"
#include "platform/VL_Files.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace vl {

namespace {

const std::string RULE_LINE = "# " + std::string(72, '-');
constexpr std::string_view WELL_HEADING =
    "#MNEM.UNIT                                     DATA    DESCRIPTION OF MNEMONIC";
constexpr std::string_view WELL_HEADING_RULE =
    "#---------                                     ----    -----------------------";
constexpr std::string_view CURVE_HEADING_RULE =
    "#---------                 --------                      -----------------";
constexpr std::string_view CLOSING_LINE =
    "#---------------                                ----    -----------------------";
constexpr std::string_view WRAP_LINE = "WRAP.                                           No:    ONE LINE PER DEPTH STEP";
constexpr std::string_view DEFAULT_LAS_FILENAME = "VesperlineLAS.las";

/// Where a well line takes its value from: a well-information index, or one of these.
constexpr int FROM_START = -1, FROM_STOP = -2, FROM_STEP = -3, FROM_COUNTRY = -4, FROM_NOTHING = -5;

// A source of 0 or more is an index for entry_get; the negative FROM_ codes are picked out first
// in well_value, so the two ranges must not overlap.
struct ValueLine {
    std::string_view prefix;
    int source;
    std::string_view suffix;
};

/// The well lines in LAS 2.0 order; each dialect's `well_order` indexes this table.
constexpr std::array<ValueLine, 19> WELL_LINES{{
    {"STRT.FT   ", FROM_START, ":    Start Depth"},
    {"STOP.FT   ", FROM_STOP, ":    Stop Depth"},
    {"STEP.FT   ", FROM_STEP, ":    Step Value"},
    {"NULL.     ", 0, ":    NULL Value"},
    {"COMP.     ", 1, ":    Company"},
    {"WELL.     ", 2, ":    Well ID Or Well Name"},
    {"FLD .     ", 3, ":    Field ID or Field Name"},
    {"LOC .     ", 4, ":    Location"},
    {"CTRY.     ", FROM_COUNTRY, ":    Country - 2 letter i.e. US"},
    {"CNTY.     ", 6, ":    County"},
    {"STAT.     ", 7, ":    State"},
    {"PROV.     ", 8, ":    Province"},
    {"SRVC.     ", 9, ":    Logging Or Service Company"},
    {"API .     ", 10, ":    API Number"},
    {"RIG .     ", 11, ":    Rig ID Or Rig Number"},
    {"DOSS.     ", 12, ":    Well Dossier Number"},
    {"LIC .     ", 13, ":    Regulatory Licence Number"},
    {"DATE.     ", 14, ":    Date Logged DD/MM/YYYY"},
    {"UWI .     ", 15, ":    Unique 16 Character Well ID Number"},
}};

constexpr std::array<std::string_view, 3> LOCATION_LINES{
    "LATI.                                             :    Latitude",
    "LONG.                                             :    Longitude",
    "GDAT.                                             :    Geodetic Datum",
};

struct ParameterLine {
    std::string_view prefix;
    std::string_view value;
    std::string_view suffix;
};
constexpr std::array<ParameterLine, 5> PARAMETER_LINES{{
    {"PDAT .     ", "GL", ":    Permanent Datum"},
    {"APD  .FT   ", "", ":    Above Permanent Datum"},
    {"DREF .     ", "KB", ":    Depth Reference (KB,DF,CB)"},
    {"EREF .FT   ", "", ":    Elevation of Depth Reference"},
    {"RUN  .     ", "1", ":    Run Number"},
}};

/// Characters (code points) of a UTF-8 text.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is the two bytes C3
    // A9 and counts as 1. Padding by bytes would shift the columns of any line with such a letter.
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

std::string pad_left(std::string_view text, std::size_t width) {
    // Text that is already wide enough comes back whole, never cut. The comparison must come
    // before the subtraction, because width - n is unsigned and would wrap to a huge count.
    const std::size_t n = char_count(text);
    return n >= width ? std::string(text) : std::string(width - n, ' ') + std::string(text);
}

std::string pad_right(std::string_view text, std::size_t width) {
    const std::size_t n = char_count(text);
    return n >= width ? std::string(text) : std::string(text) + std::string(width - n, ' ');
}

// Gathers the header line by line. Values pass through the quoting or cleaning step here, so
// callers hand them over as they were entered.
class HeaderText {
public:
    /// `las3_delimiter`: the column delimiter of a LAS 3.0 file, by which its values are quoted;
    /// none for LAS 2.0, whose values are written as typed.
    explicit HeaderText(std::optional<char> las3_delimiter) : las3_delimiter_(las3_delimiter) {}

    void line(std::string_view text) {
        out_ += text;
        out_ += LAS_LINE_END;
    }
    /// A fixed prefix, the value right-aligned in 40 characters, a fixed suffix.
    void value_line(std::string_view prefix, std::string_view value, std::string_view suffix) {
        const std::string shown =
            las3_delimiter_ ? las3_header_value(value, *las3_delimiter_) : las_header_value(value);
        line(fmt::format("{}{}{}", prefix, pad_left(shown, 40), suffix));
    }
    /// Mnemonic in 9, a full stop and the unit, blanks to 50, then the number and description.
    void curve_line(std::string_view mnemonic, std::string_view unit, int number, std::string_view description) {
        // For "DEPT" and "FT" the left part is 4 letters, 5 blanks, the stop and the unit, 12
        // characters, then 38 blanks up to the colon. A longer left part is not cut and pushes the
        // colon to the right.
        line(
            fmt::format("{}:      {} {}", pad_right(fmt::format("{:<9}.{}", mnemonic, unit), 50), number, description));
    }
    void wits_curve_line(std::string_view label, int number, std::string_view code) {
        // The label in 20, ".unit" in 5 and 25 blanks make 50, so the colon stands in the same
        // column as in curve_line.
        line(fmt::format("{}.unit{:25}:      {} WITS CHANNEL {}", pad_right(las_header_value(label), 20), "", number,
                         las_header_value(code)));
    }
    // Moves the text out, so this is the last call on the object.
    std::string take() { return std::move(out_); }

private:
    std::optional<char> las3_delimiter_;
    std::string out_;
};

std::string_view delimiter_line(int option) {
    switch (option) {
        case 1:
            return "DLM .                                          TAB:    Column Data Section Delimiter";
        case 2:
            return "DLM .                                        COMMA:    Column Data Section Delimiter";
        case 3:
            return "DLM .                                        SPACE:    Column Data Section Delimiter";
        // An empty text tells create_las_head to leave the line out altogether.
        default:
            return "";
    }
}

/// The column delimiter that a LAS 3.0 reader takes: the DLM line's, or a blank (LAS 3.0's
/// default) when the option writes no DLM line.
char value_delimiter(int option) {
    switch (option) {
        case 1:
            return '\t';
        case 2:
            return ',';
        // Option 3 and every unlisted option share the blank. This choice must agree with
        // delimiter_line, or values would be quoted for a delimiter the file does not declare.
        default:
            return ' ';
    }
}

std::string_view depth_description(int depth_mode) {
    switch (depth_mode) {
        case LAS_DEPTH_MODE_TIME:
            return "LAGGED Hole Depth Time Based";
        case LAS_DEPTH_MODE_STROKE:
            return "LAGGED Hole Depth Strokes Based";
        default:
            return "Hole Depth Not Lagged";
    }
}

// For these three forms the unit follows an option, and value_text converts the numbers by the
// same options. Change both together, or the header will name a unit the rows do not use.
std::string_view curve_unit(const LasCurve& curve, const LasExportOptions& options) {
    switch (curve.form) {
        case LasForm::Rop:
            return options.rop_unit == 2 ? "ft/hr" : "mn/ft";
        case LasForm::TotalGas:
            return options.gas_ppm == 1 ? "ppm" : "10000u";
        case LasForm::CValue:
            return options.c_unit == 2 ? "ppm" : "10000u";
        default:
            return curve.unit;
    }
}

// The stop text comes in ready made, because create_las_head has to choose between three
// candidates for it.
std::string well_value(const ValueLine& line, const LasHeaderInput& input, const std::string& stop) {
    switch (line.source) {
        case FROM_START:
            return input.start_text.empty() ? "1000" : input.start_text;
        case FROM_STOP:
            return stop;
        case FROM_STEP:
            return format_number(LAS_STEP_FEET);
        case FROM_COUNTRY:
            return ctry_for_las_header(input.well);
        case FROM_NOTHING:
            return {};
        default:
            return entry_get(input.well, line.source);
    }
}

// unique_ptr calls this only for a non-null pointer, so a failed open needs no test here. The
// result of fclose is lost, which is why copy_file_replacing closes its output by hand.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int normalize_las_depth_mode(std::optional<int> value) {
    if (value && (*value == LAS_DEPTH_MODE_HOLE || *value == LAS_DEPTH_MODE_TIME || *value == LAS_DEPTH_MODE_STROKE)) {
        return *value;
    }
    return LAS_DEPTH_MODE_DEFAULT;
}

std::string las_column_name(const LasCurve& curve, const LasExportOptions& options) {
    // A negative wits_letter marks a curve that is not a WITS column; otherwise it is the index of
    // the label and of the code in the options.
    if (curve.wits_letter >= 0) {
        return options.wits_labels[static_cast<std::size_t>(curve.wits_letter)];
    }
    return std::string(curve.name);
}

std::string create_las_head(const LasDialect& dialect, const LasExportOptions& options, const LasHeaderInput& input) {
    // Only a dialect with quoted values gets a delimiter; without one, value_line takes the LAS
    // 2.0 path.
    HeaderText h(dialect.quoted_values ? std::optional<char>(value_delimiter(options.delimiter)) : std::nullopt);
    const CivilTime& g = input.generated;
    h.line(RULE_LINE);
    h.line("# Tarvo Instruments Corvane Gas Detector and Chromatograph system");
    h.line(fmt::format("# LAS - Log ASCII Standard        Report Generated:    {:02}/{:02}/{:04} {:02}:{:02}:{:02}",
                       g.day, g.month, g.year, g.hour, g.minute, g.second));
    h.line(RULE_LINE);
    h.line("# This LAS file was exported from the Vesperline Gas Detector program.");
    h.line("# It is designed to pass the LAS Certify utility provided by the");
    h.line("# Canadian Well Logging Society.");
    h.line("# Tarvo Instruments does not warrant that this file will be readable");
    h.line("# by any other program, system, or process.");
    h.line("# If you encounter problems using this file format, please contact");
    h.line(fmt::format("# Tech Support at {}.", las_header_value(input.support_phone)));
    h.line(RULE_LINE);

    h.line(dialect.version_section);
    h.line(dialect.vers_line);
    h.line(WRAP_LINE);
    if (dialect.delimiter_line && !delimiter_line(options.delimiter).empty()) {
        h.line(delimiter_line(options.delimiter));
    }

    if (dialect.well_heading_after_section) {
        h.line(dialect.well_section);
    }
    h.line(WELL_HEADING);
    h.line(WELL_HEADING_RULE);
    if (!dialect.well_heading_after_section) {
        h.line(dialect.well_section);
    }
    // With an end text of "9000" and a first section stop of "8500", a dialect with sections
    // writes 8500 and the others write 9000. "10000" appears only when no text was settled.
    std::string stop = input.end_text.empty() ? "10000" : input.end_text;
    if (dialect.sections && !input.first_section_stop_text.empty()) {
        stop = input.first_section_stop_text;
    }
    for (const int index : dialect.well_order) {
        // The index is not checked, so each entry of a dialect's well_order must stay below the 19
        // lines of the table.
        const ValueLine& line = WELL_LINES[static_cast<std::size_t>(index)];
        h.value_line(line.prefix, well_value(line, input, stop), line.suffix);
    }
    if (dialect.location_and_parameters) {
        for (const std::string_view line : LOCATION_LINES) {
            h.line(line);
        }
        h.line(WELL_HEADING);
        h.line(WELL_HEADING_RULE);
        h.line("~Log_Parameter");
        for (const ParameterLine& line : PARAMETER_LINES) {
            h.value_line(line.prefix, line.value, line.suffix);
        }
    }

    if (!dialect.curve_section.empty()) {
        h.line(dialect.curve_section);
    }
    h.line(dialect.curve_heading);
    h.line(CURVE_HEADING_RULE);
    if (!dialect.curve_definition.empty()) {
        h.line(dialect.curve_definition);
    }
    // Depth takes number 1 and a curve that is off uses none, so the numbers run without gaps.
    // write_rows walks LAS_CURVES with the same curve_on test, which keeps these numbers equal to
    // the column positions in the data.
    int number = 1;
    h.curve_line("DEPT", "FT", number++, depth_description(options.depth_mode()));
    for (const LasCurve& curve : LAS_CURVES) {
        if (!options.curve_on(curve)) {
            continue;
        }
        if (curve.wits_letter >= 0) {
            const auto letter = static_cast<std::size_t>(curve.wits_letter);
            h.wits_curve_line(options.wits_labels[letter], number++, options.wits_codes[letter]);
        } else {
            h.curve_line(curve.name, curve_unit(curve, options), number++, curve.description);
        }
    }
    h.line(CLOSING_LINE);
    return h.take();
}

std::optional<std::string> load_las_preview() {
    const std::filesystem::path path = primary_las_path();
    std::string bytes;
    std::error_code ec;
    // With the error_code form a path that cannot be examined counts as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        log_info(fmt::format("LAS FILE MISSING {}", path_to_utf8(path)));
        G_LASFilename.set(std::string(DEFAULT_LAS_FILENAME));
        return std::nullopt;
    }
    // A file that exists but cannot be read leaves G_LASFilename as it is; only a missing one
    // resets it.
    if (!read_file_bytes(path, bytes)) {
        log_info(fmt::format("Failed to READ LAS File: {}", path_to_utf8(path)));
        return std::nullopt;
    }
    std::string text = repair_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays in the text. The bound on i
        // + 1 covers a CR as the last byte.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

std::optional<std::filesystem::path> second_las_path(std::string_view name) {
    const std::string_view trimmed = trim(name);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::filesystem::path given = path_from_utf8(trimmed);
#if defined(_WIN32)
    // A network share, \\server\share\file. The C++ library takes no \\server for a root name:
    // the path is not absolute to it, and normalising would fold the two leading separators.
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // Exactly two leading separators are wanted, and the path goes back as given, neither
    // normalised nor reduced to its last component.
    if (trimmed.size() > 2 && separator(trimmed[0]) && separator(trimmed[1]) && !separator(trimmed[2])) {
        return given;
    }
#endif
    if (given.is_absolute()) {
        return given.lexically_normal();
    }
    // A relative name keeps only its last component, so folders typed before it do not lead out of
    // the LAS folder.
    const std::string base = last_path_component(trimmed);
    if (base.empty()) {
        return std::nullopt;
    }
    return resolve_las_path(base);
}

// "45" gives 45, "5" is raised to 10 and "1500" is cut to 999; "", "abc" and "-20" give 10, since
// a sign is not a digit.
int second_interval_minutes(std::string_view entry_text) {
    const std::string_view text = trim(entry_text);
    int minutes = SECOND_LAS_INTERVAL_MIN;
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) {
        // Nine digits always fit an int; anything longer is not parsed and takes the maximum.
        const std::optional<std::int64_t> value = text.size() <= 9 ? parse_int(text) : std::nullopt;
        minutes =
            value ? static_cast<int>(std::min<std::int64_t>(*value, SECOND_LAS_INTERVAL_MAX)) : SECOND_LAS_INTERVAL_MAX;
    }
    return std::clamp(minutes, SECOND_LAS_INTERVAL_MIN, SECOND_LAS_INTERVAL_MAX);
}

// Call once a second. With 10 minutes the first tick loads 600 and leaves 599, and the 600th tick
// reaches 0 and returns true. A changed interval takes effect at the next reload, not in the
// middle of a count.
bool SecondLasCountdown::step(bool box_on, int interval_minutes) {
    if (!box_on) {
        // Forgetting the count means that switching the box on again starts a full interval.
        seconds.reset();
        return false;
    }
    const int interval = std::clamp(interval_minutes, SECOND_LAS_INTERVAL_MIN, SECOND_LAS_INTERVAL_MAX) * 60;
    if (!seconds) {
        seconds = interval;
    }
    *seconds -= 1;
    if (*seconds > 0) {
        return false;
    }
    seconds = interval;
    return true;
}

std::string second_las_status_text(std::string_view name, bool box_on, const SecondLasCountdown& countdown) {
    const std::optional<std::filesystem::path> path = second_las_path(name);
    std::string text = fmt::format("Second LAS file:\r{}", path ? path_to_utf8(*path) : std::string("(not set)"));
    if (box_on && countdown.seconds && *countdown.seconds > 0) {
        // 125 seconds are shown as 2:05.
        text += fmt::format("\rNext copy in {}:{:02d}", *countdown.seconds / 60, *countdown.seconds % 60);
    }
    return text;
}

bool copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    std::filesystem::path tmp = to;
    // The temporary file lies in the target's own folder, so the final replacement does not have
    // to cross volumes.
    tmp += ".copying";
    bool ok = false;
    {
        FileHandle in(platform::open_file(from, "rb"));
        // The output is opened only after the input, so a missing source creates no temporary file
        // and errno still belongs to the open that failed.
        FileHandle out(in ? platform::open_file(tmp, "wb") : nullptr);
        if (!in || !out) {
            error = platform::errno_text(errno);
        } else {
            char buffer[65536];
            std::size_t n = 0;
            ok = true;
            while (ok && (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
                ok = std::fwrite(buffer, 1, n, out.get()) == n;
            }
            // fread returns 0 both at the end and on an error; ferror tells them apart, so a
            // half-read source is not taken for a whole one.
            ok = ok && std::ferror(in.get()) == 0 && platform::flush_to_disk(out.get());
            // Closing can still report a failed write, so its result counts. fclose stands left of
            // && to run even after an earlier failure, and release() keeps the handle from closing
            // the file twice.
            ok = std::fclose(out.release()) == 0 && ok;
            if (!ok) {
                error = platform::errno_text(errno);
            }
        }
    }
    std::error_code ec;
    if (ok) {
        // Both files are closed by now; a later write or close could change the time again.
        // Failing to carry over the time or the permissions does not fail the copy.
        const auto modified = std::filesystem::last_write_time(from, ec);
        if (!ec) {
            std::filesystem::last_write_time(tmp, modified, ec);
        }
        const auto status = std::filesystem::status(from, ec);
        if (!ec) {
            std::filesystem::permissions(tmp, status.permissions(), ec);
        }
        ok = platform::replace_file(tmp, to, error);
    }
    if (!ok) {
        std::filesystem::remove(tmp, ec);
    }
    return ok;
}

}  // namespace vl
