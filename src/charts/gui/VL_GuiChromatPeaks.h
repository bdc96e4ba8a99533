#pragma once
// What the Chromatograph tab's peak times (VL_GuiChromatPeaks.cpp) share with the page that builds
// the peak buttons and the labels over the trace: the buttons' named styles, the hint colours and
// the colouring of those labels. UI thread.

#include <string_view>

class QLabel;

namespace vl {

inline constexpr std::string_view PEAK_STYLE = "Vesperline.ChromatPeak.TButton";
inline constexpr std::string_view PEAK_ACTIVE_STYLE = "Vesperline.ChromatPeakActive.TButton";
inline constexpr std::string_view HINT_BLACK = "#000000";
inline constexpr std::string_view HINT_BLUE = "#0000ff";

/// Sets the text colour of a label over the trace, on its white ground.
void set_label_colour(QLabel* label, std::string_view colour);

}  // namespace vl
