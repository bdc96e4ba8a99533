#pragma once
// The slots of the LAS checkbox bank G_LASCkBx that both the banks (ui/kit) and the LAS export
// (las/) name: the depth mode, helium, and the WITS A-F code and label texts.

namespace vl {

/// 1 hole depth, 2 time-lag depth, 3 stroke-lag depth.
inline constexpr int LAS_SLOT_DEPTH_MODE = 0;
inline constexpr int LAS_DEPTH_MODE_STROKE = 3;
/// The helium curve, not offered by this program: always 0.
inline constexpr int LAS_SLOT_HELIUM = 4;

/// The code and label slots of WITS record `index` (0 for A ... 5 for F).
constexpr int las_wits_code_slot(int index) {
    return 6 + 3 * index;
}
constexpr int las_wits_label_slot(int index) {
    return 7 + 3 * index;
}
/// True for the twelve slots that hold texts (the WITS codes and labels).
constexpr bool is_las_text_slot(int slot) {
    return slot >= 6 && slot <= 22 && slot % 3 != 2;
}

}  // namespace vl
