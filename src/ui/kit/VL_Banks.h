#pragma once
// The two checkbox banks that hold most check-box and option states of the program, and their
// lines in param.txt:
//   G_GCkBx    201 integers: gas chart traces, lag, WITS, maintenance, LAS options 63-70, alarms,
//              the USER CONTROL unlock (slot 20, always saved as 0). Slot names: VL_GuiParam.h.
//   G_LASCkBx  51 values: LAS depth mode, curves, Fix Voids and the WITS A-F export switches; the
//              slots 6/7, 9/10, ... 21/22 are texts holding the WITS A-F code and label.
// Bank lines read at start wait until the banks are created with the main window. Saves made on
// the UI thread write the live banks; saves on other threads write the snapshot taken at quit
// (or, before any, the lines already in the file).
//
// The banks and the pending lines are the UI thread's; `panel_wits_record_code` and the snapshot
// lines may be read on any thread.

#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_LasSlots.h"
#include "ui/kit/VL_Bound.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr int VL_GCKBX_SLOTS = 201;
inline constexpr int VL_LASCKBX_SLOTS = 51;
/// Bank lines carry slots 0-199 and 0-49; the last slot of each bank is never written.
inline constexpr int VL_GCKBX_SAVED_SLOTS = 200;
inline constexpr int VL_LASCKBX_SAVED_SLOTS = 50;
inline constexpr bool G_ShowHelium = false;
/// The USER CONTROL unlock slot of G_GCkBx.
inline constexpr int GC_UNLOCK_SLOT = 20;

/// The banks (UI thread). Empty until `ensure_las_variables`.
inline Bank G_GCkBx{"G_GCkBx"};
inline Bank G_LASCkBx{"G_LASCkBx"};

/// Colour of each tab label of the Files LAS tab, by colour key ("C1_GU" -> "#ff0000").
inline Global<std::map<std::string, std::string>> G_FilesLasLabelFg{{}};

/// Keeps the lines of a bank that another view owns (G_AllDataCkBx, G_AlarmConditionCkBx).
struct BankLineOwner {
    /// Takes the value of one line ("slot value"); true when taken.
    std::function<bool(std::string_view value)> apply_param_line;
    /// Appends the owner's lines ("G_AllDataCkBx 3 1").
    std::function<void(std::vector<std::string>& lines)> append_param_lines;
};
/// Installs the owner of `key` ("G_AllDataCkBx" or "G_AlarmConditionCkBx"). Lines read before it
/// was installed are handed to it now; until an owner exists its lines are carried over as read.
void set_bank_line_owner(std::string_view key, BankLineOwner owner);

/// Creates both banks once, with their defaults, the lines read from the file, the WITS text
/// slots agreeing with their settings and a valid depth mode. Later calls do nothing. UI thread,
/// while the main window is built.
void ensure_las_variables();

/// Takes one bank line of param.txt (G_GCkBx, G_LASCkBx, FilesLasCkFg, G_AllDataCkBx,
/// G_AlarmConditionCkBx); true when taken. Lines for banks not yet created are queued.
bool apply_las_param_line(std::string_view key, std::string_view value);
/// Applies and empties the queued lines (bank creation calls it).
void apply_pending_las_param();

/// True while the live banks may be read: no shutdown requested, the main window ready, the
/// caller on the UI thread and both banks created.
bool las_snapshot_safe();

/// Captures the bank lines for the saves made after the UI has closed; nothing when the banks
/// may not be read now. UI thread, at quit and before a software update.
void snapshot_las_checkbox_params();
/// Appends the captured lines; nothing before the first capture. Any thread.
void append_las_checkbox_snapshot_lines(std::vector<std::string>& lines);

/// Appends the 17 LAS setting lines (`include_scalars`) and the live bank lines
/// (`include_banks`, only while `las_snapshot_safe`).
void append_las_param_lines(std::vector<std::string>& lines, bool include_scalars = true, bool include_banks = true);

/// The WITS channel code of record `letter` (A to F) as set on the Files LAS panel (its text slot
/// in G_LASCkBx), trimmed; empty when blank, before the banks exist, or for another letter. Any
/// thread: it reads a copy of the panel's codes that the UI thread keeps. This is the panel part
/// of the record code rule (`WitsHooks::record_entry1_text`); the setting and the built-in
/// default follow it there.
std::string panel_wits_record_code(char letter);

/// Forgets the banks, the queued lines, the snapshot and the owners (tests; UI thread).
void reset_banks();

}  // namespace vl
