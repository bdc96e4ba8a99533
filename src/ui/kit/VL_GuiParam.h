#pragma once
// Settings held in widgets and their globals. Check boxes and radio buttons are bound to slots of
// the checkbox banks (VL_Banks.h), whose named slots mirror globals; entries and text views that
// hold a setting are registered under a fixed key. Before every save the widget values are copied
// into their globals (`collect_widget_values`), and any change of a bank slot saves the settings
// by itself, debounced: 1500 ms after the last change, never two saves closer than 2.0 s.
//
// Everything runs on the UI thread; `schedule_param_save` alone may be called from any thread.

#include "core/runtime/VL_Param.h"
#include "ui/kit/VL_Banks.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>

namespace vl {

// --- Named slots of G_GCkBx ------------------------------------------------------------------

inline constexpr int GC_GAS_TRACE_GAS = 10;
inline constexpr int GC_GAS_TRACE_C1 = 11;
inline constexpr int GC_GAS_TRACE_C2 = 12;
inline constexpr int GC_GAS_TRACE_C3 = 13;
inline constexpr int GC_GAS_TRACE_IC4 = 14;
inline constexpr int GC_GAS_TRACE_NC4 = 15;
inline constexpr int GC_GAS_TRACE_IC5 = 16;
inline constexpr int GC_GAS_TRACE_NC5 = 17;
inline constexpr int GC_GAS_TRACE_ROP = 18;
/// Named; no trace is bound to it.
inline constexpr int GC_GAS_TRACE_GAMMA = 19;
/// USER CONTROL unlock: 0 in the file, cleared at every copy to the globals, never autosaved.
inline constexpr int GC_INSTRUMENT_UNLOCK = GC_UNLOCK_SLOT;
/// "Sync Strokes lag to Time lag": G_LagMirrorStrokeToTime and G_SyncBottomsUpLagDepths.
inline constexpr int GC_LAG_MIRROR = 21;
/// Lag depth sent as WITS 139: 1 time-based, 2 stroke-based (G_LagWitsDepthMode).
inline constexpr int GC_LAG_WITS_DEPTH = 22;
inline constexpr int GC_WITS_USE_INJECTED = 30;
inline constexpr int GC_WITS_GEOLOGRAPH = 31;
/// WITS expected on the serial link (arms the missing-WITS alarm).
inline constexpr int GC_WITS_SERIAL_IN = 32;
inline constexpr int GC_WITS_NO_TX = 33;
inline constexpr int GC_SVC_INSPECTION = 42;
inline constexpr int GC_BATTERY_CHECK = 43;
inline constexpr int GC_PUMP_MAINT = 44;
/// Port-8888 form: 1 record groups, 2 bare lines (G_WitsTcpFormat).
inline constexpr int GC_WITS_TCP_FORMAT = 53;
inline constexpr int GC_ALARM_SOUND = 80;
inline constexpr int GC_ALARM_TEXT = 81;
inline constexpr int GC_ALARM_SOUND_WARNING = 82;
inline constexpr int GC_ALARM_TEXT_WARNING = 83;
/// The named slots exist only in a bank of at least this many slots.
inline constexpr int GC_NAMED_SLOTS_MIN = 84;

// --- What this module needs of the views above -------------------------------------------------

struct GuiParamHooks {
    /// The save the autosave runs; `save_param` when empty.
    std::function<bool()> save_param;
    /// Creates the alarm-condition bank (Alarms tab); called while the main window is built.
    std::function<void()> ensure_alarm_condition_variables;
    /// Puts USER CONTROL into its locked state (Instrument tab); called at quit.
    std::function<void()> force_lock_calibration_controls;
};
/// Installs the hooks (the app, before the main window is built); an empty struct removes them.
void set_gui_param_hooks(GuiParamHooks hooks);

// --- Entry registry --------------------------------------------------------------------------

/// Keys of the entries whose text `collect_widget_values` copies into a global, in the order it
/// copies them. The LAS depth entries of the Files LAS tab register as "G_LASStartDepth" and
/// "G_LASEndDepth".
inline constexpr std::string_view ENTRY_LAG_BOTTOMS_UP_MIN = "lag_bottoms_up_min";
inline constexpr std::string_view ENTRY_LAG_FT_PER_MIN = "lag_ft_per_min";
inline constexpr std::string_view ENTRY_LAG_BOTTOMS_UP_STROKES = "lag_bottoms_up_strokes";
inline constexpr std::string_view ENTRY_LAG_SBL_BOTTOMS_UP_MIN = "lag_sbl_bottoms_up_min";
inline constexpr std::string_view ENTRY_LAG_FT_PER_STROKE = "lag_ft_per_stroke";
inline constexpr std::string_view ENTRY_LAG_GAMMA_LAG_FT = "lag_gamma_lag_ft";
inline constexpr std::string_view ENTRY_ALARM_PHONE = "alarm_phone";
inline constexpr std::string_view ENTRY_ALARM_MESSAGE = "alarm_message";
inline constexpr std::string_view ENTRY_ALARM_SOUND_FILE = "alarm_sound_file";
inline constexpr std::string_view ENTRY_OPERATOR_NOTES = "operator_notes";
inline constexpr std::string_view ENTRY_SECOND_LAS_INTERVAL = "second_las_interval";
inline constexpr std::string_view ENTRY_LAS_START_DEPTH = "G_LASStartDepth";
inline constexpr std::string_view ENTRY_LAS_END_DEPTH = "G_LASEndDepth";
/// "wits_a_code" ... "wits_f_label" for records A to F (index 0 to 5).
std::string wits_entry_key(int record_index, bool label);

/// Registers the entry (QLineEdit) or multi-line view (QPlainTextEdit, QTextEdit) that holds
/// the setting of `key`; a second registration of a key replaces the first. Nothing for an
/// empty key or no widget. A registered widget that is destroyed is forgotten.
void register_entry_widget(std::string_view key, QWidget* widget);
/// The registered widget, or nullptr.
QWidget* get_entry_widget(std::string_view key);

/// Copies every widget-held setting into its global: the named bank slots, then the registered
/// entries by the rule of their key (a text that is no number leaves its global as it was; the
/// lag calibration entries also keep their global for 0 or less; the second-LAS interval takes
/// whole minutes clamped to 10-999), then the WITS codes and labels into their bank text slots.
/// UI thread only; after a shutdown request only the unlock is cleared.
void collect_widget_values();

// --- Bank slots and their globals ------------------------------------------------------------

/// The globals into their named G_GCkBx slots (the settings file wins over bank lines for them).
void apply_vl_g_to_gc_checkboxes();
/// The named slots back into their globals; the unlock slot is cleared.
void sync_gc_checkboxes_to_vl_g();
/// The WITS A-F code and label settings into their G_LASCkBx text slots.
void sync_record_entries_to_las_checkboxes();

/// While the returned scope lives, changes of bank slots schedule no save. Scopes nest.
class [[nodiscard]] ParamTraceSuppression {
public:
    ParamTraceSuppression();
    ~ParamTraceSuppression();
    ParamTraceSuppression(const ParamTraceSuppression&) = delete;
    ParamTraceSuppression& operator=(const ParamTraceSuppression&) = delete;
};
ParamTraceSuppression param_traces_suppressed();
bool param_traces_are_suppressed();

/// Remembers `root` as the save root and makes every G_GCkBx slot 1-200 but the unlock slot, and
/// every G_LASCkBx slot, schedule a save when it changes.
void register_autosave_traces(QObject* root);

/// Creates the banks and the alarm-condition bank, lays the named globals over their slots and
/// arms the autosave. Once, while the main window is built, before any tab.
void ensure_gui_variables(QObject* root);

// --- Autosave --------------------------------------------------------------------------------

inline constexpr int PARAM_AUTOSAVE_DEBOUNCE_MS = 1500;
inline constexpr double PARAM_AUTOSAVE_MIN_INTERVAL_SEC = 2.0;

/// Milliseconds to wait before the next autosave, `since_last_sec` after the last one completed
/// (nothing: none yet). Forced saves wait only the debounce.
int param_autosave_delay_ms(std::optional<double> since_last_sec, bool force);

/// Asks for a settings save on the UI thread, debounced (a new request replaces a waiting one);
/// `root` becomes the save root when given. Any thread: from another one the request is posted.
/// Nothing before a save root is known or while a save runs.
void schedule_param_save(QObject* root = nullptr, bool force = false);
/// True while a save is waiting to run.
bool param_save_pending();

// --- Quit ------------------------------------------------------------------------------------

/// Clears the USER CONTROL unlock (the global, and slot 20 with USER CONTROL locked, unless a
/// shutdown is already requested).
void clear_instrument_unlock_for_shutdown();
/// Clears the unlock, then captures the bank lines for the saves after the UI has closed.
void snapshot_all_checkbox_params();

// --- Wiring ----------------------------------------------------------------------------------

/// Fills the UI half of the settings file's hooks: the UI-thread test, the widget collection and
/// its suppression scope, the bank lines and the snapshot.
void fill_ui_param_hooks(ParamHooks& hooks);
/// Fills the UI half into `others` (the hooks of the other views) and installs the result.
void install_ui_param_hooks(ParamHooks others = {});

/// Forgets the registry, the save root, the pending save and the banks (tests; UI thread).
void reset_gui_param_state();

}  // namespace vl
