#pragma once
// The LAS header of both versions, built from the options, the settled depth texts and the well
// information; the LAS depth mode; the AutoLog preview of the primary file; and the pure parts of
// the periodic second copy (its path, interval, countdown and status text, and the copy itself).

#include "las/VL_LasBuild.h"
#include "las/VL_LasParam.h"
#include "las/VL_LasVars.h"

#include "core/runtime/VL_Dates.h"
#include "core/store/VL_InfoBlock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// Every line end of a LAS file.
inline constexpr std::string_view LAS_LINE_END = "\r\n";

/// 1, 2 or 3; a value that is missing or any other becomes the default, stroke-lag depth.
int normalize_las_depth_mode(std::optional<int> value);

/// What a header is built from.
struct LasHeaderInput {
    /// The start and end texts the writer settled; empty texts give "1000" and "10000".
    std::string start_text;
    std::string end_text;
    /// LAS 3.0: the stop of the first data section in whole feet, or empty.
    std::string first_section_stop_text;
    InfoBlockValues well;
    /// `G_SupportPhone`.
    std::string support_phone;
    /// Local time of the build, for "Report Generated".
    CivilTime generated;
};

/// The header text of a LAS file of that version, every line ended by CR LF.
std::string create_las_head(const LasDialect& dialect, const LasExportOptions& options, const LasHeaderInput& input);

/// The name of a column: its record's label for a WITS column, the curve's name otherwise.
std::string las_column_name(const LasCurve& curve, const LasExportOptions& options);

/// The AutoLog preview: the primary file's text, read as UTF-8 with bad bytes replaced and CR LF
/// as line feeds. When the file is missing, logs it, puts `G_LASFilename` back to its default and
/// gives nothing (the tab then refreshes its label).
std::optional<std::string> load_las_preview();

// --- Periodic second copy ---------------------------------------------------------------------

inline constexpr int SECOND_LAS_INTERVAL_MIN = 10;
inline constexpr int SECOND_LAS_INTERVAL_MAX = 999;

/// The second file: a base name inside the LAS folder, an absolute path (only a hand-edited
/// settings file gives one) as that path; none for an empty name.
std::optional<std::filesystem::path> second_las_path(std::string_view name);

/// The interval entry's text in minutes: all digits, else 10; kept within 10 to 999.
int second_interval_minutes(std::string_view entry_text);

/// The one-second countdown of the second copy (UI thread).
struct SecondLasCountdown {
    /// Seconds to the next copy; none while not counting.
    std::optional<int> seconds;

    /// One tick: true when a copy is due now. While the box is off the countdown stops.
    bool step(bool box_on, int interval_minutes);
    void reset() { seconds.reset(); }
};

/// The status label: "Second LAS file:\r" and the path ("(not set)" for an empty name), and while
/// the box is on and counting "\rNext copy in M:SS".
std::string second_las_status_text(std::string_view name, bool box_on, const SecondLasCountdown& countdown);

/// Copies `from` over `to` with its modification time, replacing `to` in one step: a reader of
/// `to` sees the old file or the new one, never a part. False with `error` on failure; `to` is
/// then as it was.
bool copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

}  // namespace vl
