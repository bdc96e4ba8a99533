#pragma once
// `ChartSettings.txt`: the operator's gas chart choices between runs. Per trace a line
//     name:R,G,B,automatic,minimum,maximum,shown        ("GasUnits:255,0,0,0,0.0,2000.0,1")
// per switch without a trace line "name:1" or "name:0" (the three inch-per-hour boxes), and
// "InchesPerHourDisplayCorrection:2.5". Lines that fit no form are skipped one by one; a file that
// is not valid UTF-8 is read with its bad bytes replaced. Every read opens the file afresh.
//
// The chart holds settings only for the fields its current job offers. So that a save never
// loses the operator's scales for the others (an empty job, a job without WITS), a save keeps
// the range and shown state of every name already in the file, and a field that first appears
// in a later load takes its saved colour and range.
//
// Threads: the UI thread (the chart and its host); the file is the only thing shared.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

/// A trace's scale: automatic, or fixed from `min` to `max`.
struct TraceRange {
    bool automatic = true;
    double min = 0.0;
    double max = 0.0;
    bool operator==(const TraceRange&) const = default;
};

/// Values by name, in the order the names first appeared; a later value replaces an earlier one
/// in its place.
template <class V>
class NamedTable {
public:
    using Entry = std::pair<std::string, V>;

    const V* find(std::string_view name) const {
        for (const auto& e : entries_) {
            if (e.first == name) {
                return &e.second;
            }
        }
        return nullptr;
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    void put(std::string_view name, V value) {
        for (auto& e : entries_) {
            if (e.first == name) {
                e.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(std::string(name), std::move(value));
    }
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const NamedTable&) const = default;

private:
    std::vector<Entry> entries_;
};

struct ChartSettings {
    NamedTable<Rgb> colors;
    NamedTable<TraceRange> ranges;
    NamedTable<bool> states;
    /// Only `InchesPerHourDisplayCorrection` is used.
    NamedTable<double> options;
};

inline constexpr std::string_view INCHES_PER_HOUR_OPTION = "InchesPerHourDisplayCorrection";
/// The correction when the file has none; a read one is held to 0.5 ... 10.0.
inline constexpr double INCHES_PER_HOUR_DISPLAY_CORRECTION = 2.5;
inline constexpr double INCHES_PER_HOUR_CORRECTION_MIN = 0.5;
inline constexpr double INCHES_PER_HOUR_CORRECTION_MAX = 10.0;
/// The labels of the 1-inch, 2-inch and 4-inch per hour boxes.
inline constexpr std::array<std::string_view, 3> INCH_PER_HOUR_BOX_LABELS{"1\" Per Hour", "2\" Per Hour",
                                                                          "4\" Per Hour"};
/// Colour of a trace the file does not name.
inline constexpr Rgb GAS_CHART_UNNAMED_TRACE_COLOR{128, 128, 128};

/// The lines read in order, bad ones skipped.
ChartSettings parse_chart_settings_lines(const std::vector<std::string_view>& lines);
/// The same over the file's bytes (any line ends; bad UTF-8 replaced, a byte-order mark dropped).
ChartSettings parse_chart_settings_text(std::string_view text);

/// The built-in text written when the file is missing (line feeds, one after the last line too).
const std::string& default_chart_settings_text();
ChartSettings default_chart_settings();

/// The file's tables, or the built-in ones when it is missing or cannot be read (logged).
ChartSettings parse_chart_settings_file(const std::filesystem::path& path);

/// Writes the built-in text when no file stands at `path`; true when it created the file.
bool ensure_chart_settings_file(const std::filesystem::path& path);

NamedTable<Rgb> load_field_colors(const std::filesystem::path& path);
NamedTable<bool> load_checkbox_settings(const std::filesystem::path& path);
double load_inches_per_hour_display_correction(const std::filesystem::path& path);

/// The file's text: a trace line per colour (range from `ranges`, else automatic 0.0 0.0; shown
/// when `states` holds true), a switch line per state without a colour, then the correction.
std::string format_chart_settings(const NamedTable<Rgb>& colors, const NamedTable<TraceRange>& ranges,
                                  const NamedTable<bool>& states, std::optional<double> correction,
                                  std::string_view line_end = "\n");

/// What a save writes: the chart's tables, then, for every name of the file the chart holds no
/// value for, the file's colour, range and state.
ChartSettings merge_chart_settings_for_save(const ChartSettings& held, const ChartSettings& file);

/// Rewrites the file whole, merged with what it holds now, with the platform's line ends. The
/// file is replaced only by a complete new text; a failure is logged and shown on the console.
bool save_chart_settings(const NamedTable<Rgb>& colors, const NamedTable<TraceRange>& ranges,
                         const NamedTable<bool>& states, const std::filesystem::path& path,
                         std::optional<double> correction);

/// Colour and range tables for the trace switches of `fields`: a field the tables lack takes the
/// saved colour (else `unnamed_color` when given; without one it keeps the trace palette's) and
/// the saved range (automatic when none). Used when the chart is made (grey for the unnamed) and
/// whenever a load brings fields it has not offered before.
void adopt_saved_trace_settings(NamedTable<Rgb>& colors, NamedTable<TraceRange>& ranges,
                                const std::vector<std::string>& fields, const ChartSettings& file,
                                std::optional<Rgb> unnamed_color);

/// The state a trace switch takes from the saved settings: the file's, else the built-in text's,
/// else ticked for DrillDepth and GasUnits; no value: the switch keeps its state.
std::optional<bool> saved_trace_checkbox_state(std::string_view field, const NamedTable<bool>& file_states);
/// An inch-per-hour box: the file's state, else the built-in one (unticked).
bool saved_inch_box_state(std::string_view label, const NamedTable<bool>& file_states);

}  // namespace vl
