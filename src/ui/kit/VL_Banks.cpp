/*
 * Loads, holds and saves the numbered option slots of two banks, plus label colours and the lines
 * of two banks that other views own. Lines read before the banks exist are queued, and
 * ensure_las_variables later creates the slots, sets defaults and applies the queue on top. Lines
 * of an owned bank wait in the same way until set_bank_line_owner hands them over. For saving,
 * build_bank_lines turns the live state into text, either directly or into a snapshot. Live state
 * stays on the UI thread, while the snapshot and a copy of six WITS codes sit behind guards for
 * other threads.
 */
#include "ui/kit/VL_Banks.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Shutdown.h"
#include "ui/kit/VL_GuiParam.h"

#include <fmt/format.h>

#include <cctype>
#include <utility>

namespace vl {

namespace {

// These keys start the lines written below and are compared when lines are read, so changing one
// orphans the lines already saved under it.
constexpr std::string_view kGeneralKey = "G_GCkBx";
constexpr std::string_view kLasKey = "G_LASCkBx";
constexpr std::string_view kLabelColourKey = "FilesLasCkFg";
constexpr std::string_view kAllDataKey = "G_AllDataCkBx";
constexpr std::string_view kAlarmConditionKey = "G_AlarmConditionCkBx";

// Pairs of slot and starting value; slots not named here start at 0.
constexpr std::array<std::pair<int, int>, 4> kGeneralDefaults{{{63, 2}, {66, 1}, {67, 1}, {68, 3}}};
constexpr std::array<std::pair<int, int>, 4> kLasDefaults{{{0, LAS_DEPTH_MODE_STROKE}, {1, 1}, {24, 1}, {39, 1}}};

// A bank line that came before its bank; the slot is checked against the bank's size when the line
// is applied.
struct PendingLine {
    int slot;
    std::string value;
};

/// The UI thread's module state.
struct BankState {
    // Kept in the order read, so the later of two lines for the same slot wins.
    std::vector<PendingLine> pending_general;
    std::vector<PendingLine> pending_las;
    /// Lines of an owned bank read while its owner was not installed, by key.
    std::map<std::string, std::vector<std::string>, std::less<>> unowned_values;
    std::map<std::string, BankLineOwner, std::less<>> owners;
};

BankState& state() {
    static BankState s;
    return s;
}

/// The lines captured at quit; replaced whole on the UI thread, read by savers on any thread.
Guarded<std::vector<std::string>> g_snapshot;
/// The panel's WITS A-F codes as the UI thread last set them, for the other threads.
Guarded<std::array<std::string, 6>> g_panel_codes;

/// The first word and the rest of a bank line's value.
struct SlotValue {
    // All three are views into the caller's text and must not outlive it. `second` is the first
    // word of `rest`.
    std::string_view first;
    std::string_view rest;
    std::string_view second;
};

// Splits " 7 Total Gas " into first "7", rest "Total Gas" and second "Total". A value of a single
// word gives nothing, so a slot number without a value is refused.
std::optional<SlotValue> split_slot_value(std::string_view value) {
    value = trim(value);
    const auto blank = value.find_first_of(VL_PARAM_BLANKS);
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    SlotValue out;
    out.first = value.substr(0, blank);
    out.rest = trim(value.substr(blank));
    out.second = out.rest.substr(0, out.rest.find_first_of(VL_PARAM_BLANKS));
    if (out.rest.empty()) {
        return std::nullopt;
    }
    return out;
}

/// Every word of `text` joined by single blanks.
std::string join_words(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && VL_PARAM_BLANKS.find(text[i]) != std::string_view::npos) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && VL_PARAM_BLANKS.find(text[i]) == std::string_view::npos) {
            ++i;
        }
        if (i > start) {
            if (!out.empty()) {
                out += ' ';
            }
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

// The range is tested before the cast, so a huge number is refused instead of wrapping round to a
// valid slot.
std::optional<int> slot_number(std::string_view text) {
    const auto parsed = parse_int(text);
    if (!parsed || *parsed < std::numeric_limits<int>::min() || *parsed > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*parsed);
}

/// Sets a LAS-bank slot: a text slot takes the text, an integer slot a whole number (it keeps its
/// value for text that is not one). The helium slot stays 0.
void set_las_slot(int slot, std::string_view value) {
    if (!G_LASCkBx.contains(slot)) {
        return;
    }
    if (slot == LAS_SLOT_HELIUM && !G_ShowHelium) {
        G_LASCkBx.at(slot).set_text("0");
        return;
    }
    G_LASCkBx.at(slot).set_text(value);
}

// Builds the whole array first and swaps it in with one call, so a reader on another thread
// doesn't see a half-updated set of codes. Slots missing from the bank give an empty code.
void update_panel_code_copy() {
    std::array<std::string, 6> codes;
    for (int i = 0; i < 6; ++i) {
        if (G_LASCkBx.contains(las_wits_code_slot(i))) {
            codes[static_cast<size_t>(i)] = std::string(trim(G_LASCkBx.at(las_wits_code_slot(i)).text()));
        }
    }
    g_panel_codes.set(std::move(codes));
}

// Settles each record's code and label between its setting and its text slot. A setting that isn't
// blank wins and is copied to the slot; otherwise a filled slot is copied to the setting; if both
// are blank, both get the default. With setting "" and slot "0140", for instance, the setting
// becomes "0140".
void bring_wits_slots_and_settings_together() {
    const auto scope = param_traces_suppressed();
    for (int i = 0; i < 6; ++i) {
        logged(fmt::format("WITS record {} slots", static_cast<char>('A' + i)), [&] {
            const auto& defaults = G_WITS_RECORD_AF_DEFAULTS[static_cast<size_t>(i)];
            const std::array<std::tuple<Global<std::string>*, int, std::string_view>, 2> pairs{{
                {G_WITS_RECORD_ENTRIES[static_cast<size_t>(i)].first, las_wits_code_slot(i), defaults.code},
                {G_WITS_RECORD_ENTRIES[static_cast<size_t>(i)].second, las_wits_label_slot(i), defaults.label},
            }};
            for (const auto& [setting, slot, fallback] : pairs) {
                BoundVar& var = G_LASCkBx.at(slot);
                const std::string value = setting->get();
                if (!trim(value).empty()) {
                    set_if_changed(var, value);
                } else if (!trim(var.text()).empty()) {
                    setting->set(var.text());
                } else {
                    setting->set(std::string(fallback));
                    set_if_changed(var, fallback);
                }
            }
        });
    }
}

/// Lines of one owned bank: from its owner, else as read from the file.
void append_owned_lines(std::vector<std::string>& lines, std::string_view key, std::string_view failure) {
    BankState& s = state();
    if (const auto owner = s.owners.find(key); owner != s.owners.end() && owner->second.append_param_lines) {
        // Collected apart from `lines`, so an owner that fails halfway adds none of its lines to
        // the result.
        std::vector<std::string> own;
        if (logged(failure, [&] { owner->second.append_param_lines(own); })) {
            lines.insert(lines.end(), own.begin(), own.end());
        }
        return;
    }
    if (const auto held = s.unowned_values.find(key); held != s.unowned_values.end()) {
        for (const std::string& value : held->second) {
            lines.push_back(fmt::format("{} {}", key, value));
        }
    }
}

/// The lines of both banks, the label colours and the owned banks, in the order they are saved.
std::vector<std::string> build_bank_lines(std::string_view all_data_failure, std::string_view alarm_failure) {
    std::vector<std::string> lines;
    for (int slot = 0; slot < std::min(VL_GCKBX_SAVED_SLOTS, G_GCkBx.size()); ++slot) {
        // The unlock slot is written as 0 whatever its live value, so an unlock isn't carried into
        // the file.
        lines.push_back(fmt::format("{} {} {}", kGeneralKey, slot, slot == GC_UNLOCK_SLOT ? 0 : G_GCkBx.value(slot)));
    }
    for (int slot = 0; slot < std::min(VL_LASCKBX_SAVED_SLOTS, G_LASCkBx.size()); ++slot) {
        const bool helium_off = slot == LAS_SLOT_HELIUM && !G_ShowHelium;
        lines.push_back(fmt::format("{} {} {}", kLasKey, slot, helium_off ? "0" : G_LASCkBx.at(slot).text()));
    }
    for (const auto& [key, colour] : G_FilesLasLabelFg.get()) {
        // An entry lacking its key or colour would make a line the reader refuses, as that needs
        // two words.
        if (!key.empty() && !colour.empty()) {
            lines.push_back(fmt::format("{} {} {}", kLabelColourKey, key, colour));
        }
    }
    append_owned_lines(lines, kAllDataKey, all_data_failure);
    append_owned_lines(lines, kAlarmConditionKey, alarm_failure);
    return lines;
}

}  // namespace

void set_bank_line_owner(std::string_view key, BankLineOwner owner) {
    BankState& s = state();
    std::vector<std::string> held;
    // Taken out of the state before the hand-over, so the lines are delivered once and a later
    // owner doesn't get them again.
    if (const auto it = s.unowned_values.find(key); it != s.unowned_values.end()) {
        held = std::move(it->second);
        s.unowned_values.erase(it);
    }
    // Replaces an earlier owner of the same key. Map references stay valid when other keys are
    // added, so `installed` can be used during the callbacks.
    auto& installed = s.owners[std::string(key)] = std::move(owner);
    if (installed.apply_param_line) {
        for (const std::string& value : held) {
            logged(fmt::format("apply held {} line", key), [&] { installed.apply_param_line(value); });
        }
    }
}

void ensure_las_variables() {
    // A filled bank marks an earlier call; running on would destroy variables that widgets may be
    // bound to.
    if (G_GCkBx.size() > 1) {
        return;
    }
    G_GCkBx.clear();
    G_LASCkBx.clear();
    for (int slot = 0; slot < VL_GCKBX_SLOTS; ++slot) {
        G_GCkBx.add(std::make_unique<BoundInt>(0));
    }
    for (int slot = 0; slot < VL_LASCKBX_SLOTS; ++slot) {
        if (is_las_text_slot(slot)) {
            G_LASCkBx.add(std::make_unique<BoundText>());
        } else {
            G_LASCkBx.add(std::make_unique<BoundInt>(0));
        }
    }
    // Defaults come before the queued lines, so values read from the file override them.
    for (const auto& [slot, value] : kGeneralDefaults) {
        G_GCkBx.integer(slot).set(value);
    }
    for (const auto& [slot, value] : kLasDefaults) {
        G_LASCkBx.integer(slot).set(value);
    }
    apply_pending_las_param();
    ensure_wits_record_defaults();
    // Must follow the queued lines: until those are applied the text slots are blank, and codes
    // stored in the file's slots would lose to the defaults.
    bring_wits_slots_and_settings_together();
    BoundInt& mode = G_LASCkBx.integer(LAS_SLOT_DEPTH_MODE);
    // A file may hold any whole number here; 0 or 7, say, falls back to the stroke mode.
    if (mode.value() < 1 || mode.value() > 3) {
        mode.set(LAS_DEPTH_MODE_STROKE);
    }
    // From here on a changed code slot refreshes the copy for other threads. The direct call after
    // the loop picks up the values set before these connections existed.
    for (int i = 0; i < 6; ++i) {
        QObject::connect(&G_LASCkBx.at(las_wits_code_slot(i)), &BoundVar::changed, [] { update_panel_code_copy(); });
    }
    update_panel_code_copy();
}

bool apply_las_param_line(std::string_view key, std::string_view value) {
    BankState& s = state();
    if (key == kAllDataKey || key == kAlarmConditionKey) {
        // With an owner installed its own verdict is returned and nothing is held here.
        if (const auto owner = s.owners.find(key); owner != s.owners.end() && owner->second.apply_param_line) {
            return owner->second.apply_param_line(value);
        }
        // Without an owner the line is checked just for a slot number and a value, then held with
        // the blanks between them reduced to one. Lines are added, not merged, so duplicates reach
        // the owner in file order.
        const auto parts = split_slot_value(value);
        if (!parts || !slot_number(parts->first)) {
            return false;
        }
        s.unowned_values[std::string(key)].push_back(fmt::format("{} {}", parts->first, parts->rest));
        return true;
    }
    if (key == kLabelColourKey) {
        const auto parts = split_slot_value(value);
        if (!parts) {
            return false;
        }
        // A repeated key overwrites the earlier colour, and words after the second are ignored.
        G_FilesLasLabelFg.with([&](auto& colours) { colours[std::string(parts->first)] = std::string(parts->second); });
        return true;
    }
    if (key != kGeneralKey && key != kLasKey) {
        return false;
    }
    const auto parts = split_slot_value(value);
    if (!parts) {
        return false;
    }
    const auto slot = slot_number(parts->first);
    if (!slot) {
        return false;
    }
    if (key == kGeneralKey) {
        // The text is queued unchecked; whether it is a whole number is found out when the queue
        // is applied.
        if (!G_GCkBx.exists()) {
            s.pending_general.push_back({*slot, std::string(parts->second)});
            return true;
        }
        // A slot outside the bank counts as taken but changes nothing, so the caller doesn't see
        // it as an unknown line.
        if (!G_GCkBx.contains(*slot)) {
            return true;
        }
        return G_GCkBx.at(*slot).set_text(parts->second);
    }
    // Unlike the general bank, this one keeps all the words, since a text slot may hold a label
    // such as "Total Gas"; runs of blanks inside it shrink to one.
    const std::string text = join_words(parts->rest);
    if (!G_LASCkBx.exists()) {
        s.pending_las.push_back({*slot, text});
        return true;
    }
    // The result is true even if an integer slot can't use the text; it then keeps its value.
    set_las_slot(*slot, text);
    return true;
}

void apply_pending_las_param() {
    BankState& s = state();
    for (const PendingLine& line : s.pending_general) {
        if (!G_GCkBx.contains(line.slot)) {
            continue;
        }
        if (!G_GCkBx.at(line.slot).set_text(line.value)) {
            log_warning(fmt::format("apply_pending G_GCkBx[{}]: '{}' is no whole number", line.slot, line.value));
        }
    }
    for (const PendingLine& line : s.pending_las) {
        if (!G_LASCkBx.contains(line.slot)) {
            continue;
        }
        // Checked here because set_las_slot reports nothing back, and without this test the bad
        // line would pass without a warning.
        if (!G_LASCkBx.at(line.slot).is_text() && !parse_int(line.value)) {
            log_warning(fmt::format("apply_pending G_LASCkBx[{}]: '{}' is no whole number", line.slot, line.value));
            continue;
        }
        set_las_slot(line.slot, line.value);
    }
    // Done even when the queue held no line for this slot, so it reads "0" after any call.
    if (!G_ShowHelium && G_LASCkBx.contains(LAS_SLOT_HELIUM)) {
        G_LASCkBx.at(LAS_SLOT_HELIUM).set_text("0");
    }
    // Emptied so that a second call can't put old file values over later changes.
    s.pending_general.clear();
    s.pending_las.clear();
}

bool las_snapshot_safe() {
    // The thread test stands before the bank tests, so a caller on another thread returns without
    // touching the banks.
    return !shutdown_requested() && G_GUI_Ready.get() && is_ui_thread() && G_GCkBx.exists() && G_LASCkBx.exists();
}

void snapshot_las_checkbox_params() {
    // An earlier snapshot stays in place when the banks can't be read now.
    if (!las_snapshot_safe()) {
        return;
    }
    logged("snapshot_las_checkbox_params failed", [] {
        // The lines are complete before set() is called, so a failure while building them leaves
        // the previous snapshot as it was.
        g_snapshot.set(build_bank_lines("snapshot G_AllDataCkBx failed", "snapshot G_AlarmConditionCkBx failed"));
    });
}

void append_las_checkbox_snapshot_lines(std::vector<std::string>& lines) {
    g_snapshot.with([&](const std::vector<std::string>& snapshot) {
        for (const std::string& line : snapshot) {
            if (!line.empty()) {
                lines.push_back(line);
            }
        }
    });
}

// The setting lines come first and don't depend on the banks; the bank lines are silently left out
// when las_snapshot_safe says no, so a caller on another thread must add the snapshot itself.
void append_las_param_lines(std::vector<std::string>& lines, bool include_scalars, bool include_banks) {
    if (include_scalars) {
        for (const ParamSpec& spec : VL_LAS_SCALAR_PARAM_SPECS) {
            lines.push_back(fmt::format("{} {}", spec.key, format_param_value(spec)));
        }
    }
    if (include_banks && las_snapshot_safe()) {
        const auto banks = build_bank_lines("append All Data checkbox param lines failed",
                                            "append alarm condition checkbox param lines failed");
        lines.insert(lines.end(), banks.begin(), banks.end());
    }
}

std::string panel_wits_record_code(char letter) {
    // Either case works: 'c' and 'C' both give index 2. 'G' gives 6 and '@' gives -1, and both
    // return empty text.
    const int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (index < 0 || index >= 6) {
        return {};
    }
    const auto i = static_cast<size_t>(index);
    return g_panel_codes.with([i](const auto& codes) { return codes[i]; });
}

void reset_banks() {
    G_GCkBx.clear();
    G_LASCkBx.clear();
    BankState& s = state();
    s = BankState{};
    // The snapshot and the code copy live outside BankState, so resetting the state alone would
    // leave old lines and codes readable.
    g_snapshot.set({});
    g_panel_codes.set({});
}

}  // namespace vl
