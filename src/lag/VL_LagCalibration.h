#pragma once
// The Lag tab's calibration rules as values in, values out: the lag rate and its bottoms-up views
// kept consistent when one of the five entries is edited, and the bottoms-up values taken from
// the chart's pick or the remote service. The form (lag/gui) reads its entries into a
// `LagCalibrationInput`, calls one rule and writes the `LagCalibrationChange` back into the
// globals and the entries.
//
// Pure functions; any thread.

#include <array>
#include <optional>
#include <string>

namespace vl {

/// The five calibration entries of the form, in the order the arrays below hold them.
enum class LagEntry { BottomsUpMin, FtPerMin, SblBottomsUpMin, BottomsUpStrokes, FtPerStroke };
inline constexpr int LAG_ENTRY_COUNT = 5;

struct LagCalibrationInput {
    /// Hole depth, ft; 0 or less derives nothing.
    double hole = 0.0;
    /// Total pump rate, strokes per minute.
    double spm = 0.0;
    /// Stroke-based lag has a source (a WITS feed, or stored strokes or pump rates).
    bool stroke_source = false;
    /// No stroke source, or stroke lag mirrors time lag: the stroke-section minutes are not derived.
    bool sync_on = false;
    /// `G_Supplied_LagFtPerMin` and `G_Supplied_LagFtPerStrokes` as they stand.
    double ft_per_min = 0.0;
    double ft_per_stroke = 0.0;
    /// The entries' texts.
    std::array<std::string, LAG_ENTRY_COUNT> texts;
    /// The entry just edited (it lost the focus); none for the periodic refresh.
    std::optional<LagEntry> source;
    /// The entry holding the keyboard focus, if one of the five does.
    std::optional<LagEntry> focused;
};

/// New values of the globals behind the entries, and new entry texts; unset ones stay as they are.
struct LagCalibrationChange {
    std::optional<double> bottoms_up_minutes;  // G_BottomsUpMinutes
    std::optional<double> ft_per_min;          // G_Supplied_LagFtPerMin
    std::optional<double> sbl_bottoms_up_min;  // G_BotUpMinUsingStrokes
    std::optional<double> bottoms_up_strokes;  // G_BottomsUpStrokes
    std::optional<double> ft_per_stroke;       // G_Supplied_LagFtPerStrokes
    std::array<std::optional<std::string>, LAG_ENTRY_COUNT> texts;

    std::optional<std::string>& text(LagEntry e) { return texts[static_cast<std::size_t>(e)]; }
    const std::optional<std::string>& text(LagEntry e) const { return texts[static_cast<std::size_t>(e)]; }
};

/// The value an entry shows: the shortest text that reads back as the value, with a decimal
/// point ("37.0", "2.353").
std::string lag_entry_text(double value);

/// An entry's text as a number: trimmed, finite; none otherwise.
std::optional<double> lag_entry_value(const std::string& text);

/// Derives the other values from the edited entry (or, without one, from the focused entry or
/// the rates): time-based first, then stroke-based (nothing stroke-based without a source).
LagCalibrationChange derive_lag_calibration(const LagCalibrationInput& in);

/// Takes picked bottoms-up minutes and strokes (either may be absent): each is stored as given
/// and shown in its entry, and with a hole depth the rates follow (ft/min to 0.1, ft/stroke to
/// 0.001, the stroke-section minutes to 0.1 when pumps run and stroke lag is not mirrored).
/// `whole_numbers`: the chart's picks, shown without decimals; otherwise shown as decimals.
/// A value that is not finite counts as absent.
LagCalibrationChange bottoms_up_commit(std::optional<double> minutes, std::optional<double> strokes, bool whole_numbers,
                                       double hole, double spm, bool sync_on);

}  // namespace vl
