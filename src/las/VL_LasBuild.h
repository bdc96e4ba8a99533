#pragma once
// Per-foot reduction of the stored gas rows. The export query gives, for every row of
// `VLPackets` in key order, one depth and the LAS values with the WITS row that was current when
// the packet was stored; the reduction keeps one entry per whole foot and section as the rows
// stream past, so the job itself is never held in memory.
//
// Twice per generation: by hole depth (the depth index of the file and the drilling values of
// each foot) and by the chosen lag depth (the gas that came up from each foot). Runs on the LAS
// generation thread, on a connection that thread opened; writes nothing to the database.

#include "las/VL_LasParam.h"
#include "las/VL_LasVars.h"

#include "core/runtime/VL_Dates.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

class Database;

/// Depth modes of the LAS bank's slot 0.
inline constexpr int LAS_DEPTH_MODE_HOLE = 1;
inline constexpr int LAS_DEPTH_MODE_TIME = 2;
inline constexpr int LAS_DEPTH_MODE_DEFAULT = LAS_DEPTH_MODE_STROKE;

/// "DrillDepth", "TimeLagDepth" or "StrokeLagDepth" for depth modes 1, 2 and 3 (any other: 3's).
std::string_view las_depth_column(int depth_mode);

/// The export query for a depth column; any name but the three depth columns becomes
/// `DrillDepth`, so no other text reaches the query. Result columns: the depth, the 21 LAS values
/// in curve-table order (helium as the constant 0.0), then `PacketDate` and `PacketTime`.
std::string corvane_las_export_sql(std::string_view depth_column);

/// One foot's entry: the foot, values 1 to 21 of the export row as stored, and the six-digit date
/// and time of the row. A missing value is kept as NaN (a stored value that is not finite counts
/// as missing anyway), which halves what a long job's entries take.
struct LasEntry {
    double foot = 0.0;
    std::array<double, LAS_VALUE_COUNT> values = missing_values();
    std::array<char, 6> date{};
    std::array<char, 6> time{};

    /// Value at export-row position 1 to 21; none when it was not stored.
    std::optional<double> value(int position) const {
        const double v = values[static_cast<std::size_t>(position - 1)];
        return std::isnan(v) ? std::nullopt : std::optional<double>(v);
    }
    void set_value(int position, std::optional<double> v) {
        values[static_cast<std::size_t>(position - 1)] = v.value_or(std::numeric_limits<double>::quiet_NaN());
    }
    std::string_view date_text() const { return {date.data(), date.size()}; }
    std::string_view time_text() const { return {time.data(), time.size()}; }

    static constexpr std::array<double, LAS_VALUE_COUNT> missing_values() {
        std::array<double, LAS_VALUE_COUNT> v{};
        v.fill(std::numeric_limits<double>::quiet_NaN());
        return v;
    }
};

/// Keeps one entry per foot as rows arrive in key order. Each foot is represented by its first
/// row, replaced by each later row of the same foot whose compared value (ROP for hole depth,
/// total gas for lag depth; no value counts as 0) beats the best seen on that foot, except that
/// when the first row's value is 0 the first row to beat it only raises the best. With
/// `pull_backs`, a row more than 200 ft shallower than the current foot starts a new section.
class FootReducer {
public:
    enum class Action { Skip, Append, Replace };

    explicit FootReducer(bool pull_backs) : pull_backs_(pull_backs) {}

    /// What the row does. After Append or Replace the caller fills `last()` (its foot is set and
    /// its values are cleared).
    Action offer(std::optional<double> depth, std::optional<double> compared);

    LasEntry& last() { return entries_.back(); }
    const std::vector<LasEntry>& entries() const { return entries_; }
    std::vector<LasEntry> take() { return std::move(entries_); }

    /// The deepest foot before the first pull-back of more than 200 ft; none without one.
    std::optional<double> first_max_depth() const { return first_max_depth_; }

private:
    bool pull_backs_;
    double temp_depth_ = 0.0;
    double best_ = 0.0;
    std::optional<double> first_max_depth_;
    std::vector<LasEntry> entries_;
};

/// DATE and TIME of a row from its `PacketDate` and `PacketTime`: the digits of both together;
/// with 14 or more the date is digits 3 to 8 and the time digits 9 to 14, with 12 or 13 digits 1 to
/// 6 and 7 to 12; otherwise (or when either is missing) both come from `clock_now`.
std::pair<std::array<char, 6>, std::array<char, 6>> las_yymmdd_and_hhmmss(std::optional<std::string_view> date,
                                                                          std::optional<std::string_view> time,
                                                                          const CivilTime& clock_now);

/// The value rounded to `decimals` places (halves to even, on the exact binary value).
double las_round(double value, int decimals);

/// The "Parse and remove duplicates - 42.5%" line of the AutoLog box, rewritten in place at most
/// about 200 times per pass.
class LasProgressLine {
public:
    LasProgressLine(const LasBoxHooks& hooks, std::int64_t expected_rows);
    /// Row `index`, counted from 1.
    void row(std::int64_t index);
    /// The final line, for `rows` rows read.
    void finish(std::int64_t rows);

    static std::string text(std::int64_t current, std::int64_t total);

private:
    const LasBoxHooks& hooks_;
    std::int64_t total_;
    double last_ = 0.0;
    double next_check_ = 0.0;
};

/// What the collection of one generation gives.
struct LasCollection {
    std::vector<LasEntry> hole;
    std::vector<LasEntry> lag;
    std::int64_t hole_rows = 0;
    std::int64_t lag_rows = 0;
    /// Depth modes 2 and 3: the gas entries come from the lag-depth set.
    bool use_lag = false;
    /// Deepest hole foot before the first pull-back; 0 when none (LAS 3.0 only).
    double first_max_depth = 0.0;
    bool cancelled = false;
};

/// Runs the hole-depth query (with the progress line) and, for depth modes 2 and 3, the lag query,
/// reducing as the rows are read; `sections` lets pull-backs in hole depth open sections (LAS
/// 3.0). `between` is called after the hole pass with its row count and returns false to skip the
/// lag pass. `stop` is asked now and then and ends the collection as cancelled. Failures of the
/// database throw.
LasCollection collect_las_columns(Database& conn, int depth_mode, bool sections, const LasBoxHooks& hooks,
                                  const std::function<bool(std::int64_t hole_rows)>& between,
                                  const std::function<bool()>& stop);

/// First and last foot of a set; (0, 0) when it holds none.
std::pair<double, double> las_dept_range_from_columns(const std::vector<LasEntry>& entries);

}  // namespace vl
