#pragma once
// What the Files LAS tab hands to a LAS generation and what it gets back: the option values,
// copied on the UI thread from the checkbox banks and the depth entries before the generation
// starts (the generation never reads a widget), and the hooks through which the generation shows
// its progress in the AutoLog box.

#include "las/VL_LasVars.h"

#include <array>
#include <functional>
#include <span>
#include <string>

namespace vl {

/// The LAS options of one generation. Field defaults are those of fresh banks.
struct LasExportOptions {
    /// `G_GCkBx` slots 63 to 69.
    int header = 2;
    int date_time = 0;
    int gas_ppm = 0;
    int rop_unit = 1;
    int c_unit = 1;
    int delimiter = 3;
    int range_on = 0;
    /// The two depth entries of the range, exactly as they stand.
    std::string start_text = "1000";
    std::string end_text = "10000";
    /// The whole-number slots of `G_LASCkBx` (the text slots read 0).
    std::array<int, LAS_BANK_SIZE> las = las_bank_defaults();
    /// Codes and labels of the WITS records A to F.
    std::array<std::string, LAS_WITS_RECORD_COUNT> wits_codes;
    std::array<std::string, LAS_WITS_RECORD_COUNT> wits_labels;
    /// `G_LASFilename`: only its last component is used, inside the LAS folder.
    std::string file_name = "VesperlineLAS.las";

    LasExportOptions();

    /// 1 hole depth, 2 time-lag depth, 3 stroke-lag depth.
    int depth_mode() const { return las[LAS_SLOT_DEPTH_MODE]; }
    bool fix_voids() const { return las[LAS_SLOT_FIX_VOIDS] == 1; }
    bool range() const { return range_on == 1; }
    /// The column is written.
    bool curve_on(const LasCurve& curve) const;
    /// The column delimiter: a comma, a blank, or a tab for any other option value.
    std::string_view delimiter_text() const;
};

/// The options from the banks' values (UI thread, at the request): the general bank and the
/// whole-number slots of the LAS bank (a shorter span leaves the rest at their defaults), the two
/// depth entries, and the WITS codes and labels and file name from their settings. The depth mode
/// is normalised and helium is off.
LasExportOptions las_export_options_from_banks(std::span<const int> general, std::span<const int> las,
                                               std::string start_text, std::string end_text);

/// What a generation shows in the AutoLog box. Called on the generation thread in order; the tab
/// posts each to the UI thread (`post_to_ui`) and never waits. An empty hook is not called.
struct LasBoxHooks {
    /// Empties the box.
    std::function<void()> clear;
    /// Appends the text at the end of the box.
    std::function<void(const std::string& text)> append;
    /// The progress line: the first call appends it and remembers where it began, each later call
    /// replaces the text from there to the end; with `final` a line end follows and the position
    /// is forgotten.
    std::function<void(const std::string& text, bool final)> progress;
    /// The start and end texts the generation used, for the two depth entries.
    std::function<void(const std::string& start_text, const std::string& end_text)> depth_range;
    /// Reloads the box from the primary LAS file (`load_las_preview`).
    std::function<void()> show_file;
};

/// The calls of `LasBoxHooks` applied to a text, as the box shows it (tests and simple views).
struct AutoLogText {
    std::string text;

    void clear();
    void append(const std::string& more);
    void progress(const std::string& line, bool final);
    /// Hooks that apply to this object (the object must outlive them).
    LasBoxHooks hooks();

private:
    std::size_t mark_ = std::string::npos;
};

}  // namespace vl
