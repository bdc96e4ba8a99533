#pragma once
// Checks and repairs of a written LAS file: the Fix Voids pass, which fills short runs of rows
// that hold nothing but the NULL value from the rows around them; the rules check, which reads a
// finished file back and lists where its header disagrees with its data; and the hint that tells
// the operator why a generation found too few feet. All run on the LAS generation thread.

#include "las/VL_LasParam.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class Database;

/// The depth step of every LAS file, feet.
inline constexpr double LAS_STEP_FEET = 1.0;
/// The longest run of NULL rows that Fix Voids repairs.
inline constexpr int LAS_FIX_VOIDS_LONGEST_RUN = 4;

/// A LAS token as a number: a decimal number, trimmed, exponent form allowed.
std::optional<double> parse_las_float(std::string_view token);
/// Characters after the token's first full stop; 0 without one.
int las_decimal_places(std::string_view token);

/// Rewrites each run of at most `longest_run` consecutive data rows whose values are all the NULL
/// value, when data rows lie above and below it with the same number of values: each column
/// becomes the average of the two neighbours (written with as many decimals as the more precise of
/// them), a column where either neighbour is NULL or no number stays. With `date_column` (the
/// position of DATE, TIME right after it) the two take the moment midway between the neighbours'
/// dates and times, as six digits each. Gives the number of rows rewritten; 0 when nothing was or
/// the file cannot be read or written (it is then as it was).
int fix_las_void_rows(const std::filesystem::path& path, double null_value, int longest_run = LAS_FIX_VOIDS_LONGEST_RUN,
                      std::optional<std::size_t> date_column = std::nullopt);

/// The issues of a finished file, in the order the checks run; empty when it passes.
std::vector<std::string> validate_las_file(const std::filesystem::path& path);

/// Logs the result and appends the report (at most 20 issues) to the AutoLog box.
void log_las_validation_issues(const std::filesystem::path& path, const std::vector<std::string>& issues,
                               const LasBoxHooks& hooks);

/// The largest absolute value of `DrillDepth`, `TimeLagDepth` or `StrokeLagDepth` over the job;
/// 0 for any other name, an empty column or any error.
double max_abs_depth_column(Database& conn, std::string_view column);

/// Why a generation found too few feet, for the depth mode asked for.
std::string las_zero_dept_export_hint(Database& conn, int depth_mode);

}  // namespace vl
