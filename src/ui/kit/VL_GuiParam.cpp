/*
 * Moves settings between widgets, checkbox banks and the program's globals, and schedules the
 * autosave that follows a change. Globals fill the slots with traces suppressed;
 * `collect_widget_values` reads slots and registered entries back into the globals. A traced slot
 * change reaches `schedule_param_save`, which replaces the pending one-shot timer, and that
 * timer's `run_save_job` does the save. The module state belongs to the UI thread, so scheduling
 * from another thread is posted there.
 */
#include "ui/kit/VL_GuiParam.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

namespace vl {

namespace {

/// How the text of a registered entry reaches its global.
enum class EntryRule {
    /// A finite real number; anything else leaves the global.
    Real,
    /// A lag calibration value: a finite real above 0; anything else leaves the global.
    PositiveReal,
    // The trimmed text as it stands; an empty entry empties the global.
    Text,
};

// Ties a registered entry to the global it feeds. The rule must match the target's type: `Text`
// needs a string global and the two number rules a double, otherwise `std::get` in `copy_entry`
// throws.
struct EntryKey {
    std::string key;
    std::variant<Global<double>*, Global<std::string>*> target;
    EntryRule rule;
};

const std::vector<EntryKey>& entry_keys() {
    static const std::vector<EntryKey> keys = [] {
        std::vector<EntryKey> k{
            {std::string(ENTRY_LAG_BOTTOMS_UP_MIN), &G_BottomsUpMinutes, EntryRule::PositiveReal},
            {std::string(ENTRY_LAG_FT_PER_MIN), &G_Supplied_LagFtPerMin, EntryRule::PositiveReal},
            {std::string(ENTRY_LAG_BOTTOMS_UP_STROKES), &G_BottomsUpStrokes, EntryRule::PositiveReal},
            {std::string(ENTRY_LAG_SBL_BOTTOMS_UP_MIN), &G_BotUpMinUsingStrokes, EntryRule::PositiveReal},
            {std::string(ENTRY_LAG_FT_PER_STROKE), &G_Supplied_LagFtPerStrokes, EntryRule::PositiveReal},
            {std::string(ENTRY_LAG_GAMMA_LAG_FT), &G_LasGammaLagFt, EntryRule::Real},
            {std::string(ENTRY_ALARM_PHONE), &G_AlarmPhone, EntryRule::Text},
            {std::string(ENTRY_ALARM_MESSAGE), &G_AlarmMessage, EntryRule::Text},
            {std::string(ENTRY_ALARM_SOUND_FILE), &G_SoundFileName, EntryRule::Text},
            {std::string(ENTRY_OPERATOR_NOTES), &G_OperatorNotes, EntryRule::Text},
        };
        // Adds a code and a label entry for the six records, from "wits_a_code" and "wits_a_label"
        // to "wits_f_label".
        for (int i = 0; i < 6; ++i) {
            k.push_back(
                {wits_entry_key(i, false), G_WITS_RECORD_ENTRIES[static_cast<size_t>(i)].first, EntryRule::Text});
            k.push_back(
                {wits_entry_key(i, true), G_WITS_RECORD_ENTRIES[static_cast<size_t>(i)].second, EntryRule::Text});
        }
        return k;
    }();
    return keys;
}

/// The UI thread's module state.
struct ParamState {
    // Widgets by key, not owned: an entry turns null when its widget is destroyed. The transparent
    // comparison lets `find` take a `string_view` directly.
    std::map<std::string, QPointer<QWidget>, std::less<>> entries;
    // Owner of the autosave timer; while it is unset or destroyed, nothing is scheduled.
    QPointer<QObject> save_root;
    QPointer<QTimer> pending;
    bool save_in_progress = false;
    // A depth and not a flag, so that an inner suppression ending does not end the outer one.
    int suppression_depth = 0;
    // Monotonic time of the last save job's end; unset until one has run.
    std::optional<double> last_autosave;
    GuiParamHooks hooks;
};

ParamState& state() {
    static ParamState s;
    return s;
}

// Reads the three kinds of text widget. Another kind of widget gives nothing, which callers take
// as "leave the setting alone", unlike an empty text.
std::optional<std::string> widget_text(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        return line->text().toStdString();
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        return plain->toPlainText().toStdString();
    }
    if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        return rich->toPlainText().toStdString();
    }
    return std::nullopt;
}

void copy_entry(const EntryKey& key, QWidget* widget) {
    const auto text = widget_text(widget);
    if (!text) {
        return;
    }
    const std::string_view value = trim(*text);
    if (key.rule == EntryRule::Text) {
        std::get<Global<std::string>*>(key.target)->set(std::string(value));
        return;
    }
    const auto number = parse_finite(value);
    // With `PositiveReal`, "0" and "-3" are turned away here as well; with `Real` both are stored.
    if (!number || (key.rule == EntryRule::PositiveReal && *number <= 0.0)) {
        return;  // not a usable number: the setting stays as it was
    }
    std::get<Global<double>*>(key.target)->set(*number);
}

// Accepts digits alone and keeps the result within 10 to 999: "5" becomes 10, "1500" becomes 999,
// and "-20" or an empty field keeps the current value. The clamp comes last, so it also corrects a
// current value that is out of range.
void copy_second_las_interval(QWidget* widget) {
    std::int64_t minutes = G_SecondLasIntervalMinutes.get();
    if (const auto text = widget_text(widget)) {
        const std::string_view value = trim(*text);
        if (!value.empty() && std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
            if (const auto parsed = parse_int(value)) {
                minutes = *parsed;
            }
        }
    }
    G_SecondLasIntervalMinutes.set(std::clamp<std::int64_t>(minutes, 10, 999));
}

bool slot_on(int slot) {
    return G_GCkBx.value(slot) != 0;
}

// For settings that know only 1 and 2; another number, such as the 0 of an untouched slot, becomes
// `otherwise`.
int one_or_two(std::int64_t value, int otherwise) {
    return value == 1 || value == 2 ? static_cast<int>(value) : otherwise;
}

void on_traced_change() {
    const ParamState& s = state();
    // Changes the program makes itself under suppression, or while a save is running, must not ask
    // for another save.
    if (s.suppression_depth > 0 || s.save_in_progress) {
        return;
    }
    schedule_param_save();
}

void run_save_job() {
    ParamState& s = state();
    if (s.pending) {
        // This runs inside the timer's own timeout signal, so the timer is deleted later and not
        // on the spot. Clearing the pointer at once lets the next change schedule a new one.
        s.pending->deleteLater();
    }
    s.pending.clear();
    if (shutdown_requested() || s.save_in_progress) {
        return;
    }
    // Set around the save because collecting the widget values can change slots, and those changes
    // would otherwise schedule the next save.
    s.save_in_progress = true;
    logged("autosave failed", [&s] {
        if (s.hooks.save_param) {
            s.hooks.save_param();
        } else {
            save_param();
        }
    });
    // Taken after the job, so the minimum interval counts from its end.
    s.last_autosave = monotonic();
    s.save_in_progress = false;
}

}  // namespace

void set_gui_param_hooks(GuiParamHooks hooks) {
    state().hooks = std::move(hooks);
}

std::string wits_entry_key(int record_index, bool label) {
    // Index 2 with `label` set gives "wits_c_label"; the table in `entry_keys` builds its keys
    // through this same function.
    return fmt::format("wits_{}_{}", static_cast<char>('a' + record_index), label ? "label" : "code");
}

void register_entry_widget(std::string_view key, QWidget* widget) {
    if (key.empty() || widget == nullptr) {
        return;
    }
    // A later registration under the same key replaces the earlier widget, as when a window is
    // built again.
    state().entries[std::string(key)] = widget;
}

QWidget* get_entry_widget(std::string_view key) {
    const auto& entries = state().entries;
    const auto it = entries.find(key);
    // Null both for an unknown key and for a widget that has since been destroyed.
    return it == entries.end() ? nullptr : it->second.data();
}

void collect_widget_values() {
    // Comes before the shutdown test because it has work to do in a shutdown too: it clears the
    // unlock setting.
    sync_gc_checkboxes_to_vl_g();
    if (shutdown_requested()) {
        return;
    }
    for (const EntryKey& key : entry_keys()) {
        if (QWidget* widget = get_entry_widget(key.key)) {
            logged(fmt::format("collect {}", key.key), [&] { copy_entry(key, widget); });
        }
    }
    // The two depths are kept as trimmed text, with no test for a number, and go to their globals
    // directly.
    const std::array<std::pair<std::string_view, Global<std::string>*>, 2> depths{{
        {ENTRY_LAS_START_DEPTH, &G_LASStartDepthFt},
        {ENTRY_LAS_END_DEPTH, &G_LASEndDepthFt},
    }};
    for (const auto& [key, global] : depths) {
        if (QWidget* widget = get_entry_widget(key)) {
            if (const auto text = widget_text(widget)) {
                global->set(std::string(trim(*text)));
            }
        }
    }
    if (QWidget* widget = get_entry_widget(ENTRY_SECOND_LAS_INTERVAL)) {
        copy_second_las_interval(widget);
    }
    // Last, because it copies the WITS codes and labels that the entry loop above has just
    // refreshed.
    sync_record_entries_to_las_checkboxes();
}

void apply_vl_g_to_gc_checkboxes() {
    // The named slots are reached by fixed numbers, so a bank that is too small is left alone;
    // `at` would throw.
    if (G_GCkBx.size() < GC_NAMED_SLOTS_MIN) {
        return;
    }
    logged("apply_vl_g_to_gc_checkboxes failed", [] {
        // Showing stored settings is not a change by the operator, so it must not start an
        // autosave.
        const auto scope = param_traces_suppressed();
        const auto put = [](int slot, int value) { set_if_changed(G_GCkBx.at(slot), value); };
        // One slot stands for two settings. Either of them turns it on, and
        // `sync_gc_checkboxes_to_vl_g` then writes the slot back to both, so after a round trip
        // they agree.
        put(GC_LAG_MIRROR, G_LagMirrorStrokeToTime.get() || G_SyncBottomsUpLagDepths.get() ? 1 : 0);
        put(GC_ALARM_SOUND, G_AlarmSoundOn.get() ? 1 : 0);
        put(GC_ALARM_TEXT, G_AlarmTextOn.get() ? 1 : 0);
        put(GC_ALARM_SOUND_WARNING, G_AlarmSoundWarningOn.get() ? 1 : 0);
        put(GC_ALARM_TEXT_WARNING, G_AlarmTextWarningOn.get() ? 1 : 0);
        // The unlock is not restored from a setting: the slot starts at 0 here.
        put(GC_INSTRUMENT_UNLOCK, 0);
        put(GC_WITS_USE_INJECTED, G_WitsUseInjected.get() ? 1 : 0);
        put(GC_WITS_GEOLOGRAPH, G_WitsGeolographMode.get() ? 1 : 0);
        put(GC_WITS_SERIAL_IN, G_WitsSerialIn.get() ? 1 : 0);
        put(GC_WITS_NO_TX, G_WitsNoTransmitOut.get() ? 1 : 0);
        // Falls back to 1, while the lag depth mode below falls back to 2. The reverse direction
        // uses the same two fallbacks and has to stay in step.
        put(GC_WITS_TCP_FORMAT, one_or_two(G_WitsTcpFormat.get(), 1));
        put(GC_SVC_INSPECTION, G_ServiceInspectionDue.get() ? 1 : 0);
        put(GC_BATTERY_CHECK, G_BatteryCheck.get() ? 1 : 0);
        put(GC_PUMP_MAINT, G_PumpMaintenance.get() ? 1 : 0);
        put(GC_LAG_WITS_DEPTH, one_or_two(G_LagWitsDepthMode.get(), 2));
    });
}

void sync_gc_checkboxes_to_vl_g() {
    if (G_GCkBx.size() < GC_NAMED_SLOTS_MIN) {
        return;
    }
    // In a shutdown the slots are no longer read; only the unlock setting is cleared.
    if (shutdown_requested()) {
        G_UnlockSystemFunctions.set(false);
        return;
    }
    logged("sync_gc_checkboxes_to_vl_g failed", [] {
        const bool mirror = slot_on(GC_LAG_MIRROR);
        G_LagMirrorStrokeToTime.set(mirror);
        G_SyncBottomsUpLagDepths.set(mirror);
        G_AlarmSoundOn.set(slot_on(GC_ALARM_SOUND));
        G_AlarmTextOn.set(slot_on(GC_ALARM_TEXT));
        G_AlarmSoundWarningOn.set(slot_on(GC_ALARM_SOUND_WARNING));
        G_AlarmTextWarningOn.set(slot_on(GC_ALARM_TEXT_WARNING));
        {
            // The inner block ends the suppression right after this one write.
            const auto scope = param_traces_suppressed();
            G_GCkBx.integer(GC_INSTRUMENT_UNLOCK).set(0);
        }
        G_WitsUseInjected.set(slot_on(GC_WITS_USE_INJECTED));
        G_WitsGeolographMode.set(slot_on(GC_WITS_GEOLOGRAPH));
        G_WitsSerialIn.set(slot_on(GC_WITS_SERIAL_IN));
        G_WitsNoTransmitOut.set(slot_on(GC_WITS_NO_TX));
        G_WitsTcpFormat.set(one_or_two(G_GCkBx.value(GC_WITS_TCP_FORMAT), 1));
        G_ServiceInspectionDue.set(slot_on(GC_SVC_INSPECTION));
        G_BatteryCheck.set(slot_on(GC_BATTERY_CHECK));
        G_PumpMaintenance.set(slot_on(GC_PUMP_MAINT));
        G_LagWitsDepthMode.set(one_or_two(G_GCkBx.value(GC_LAG_WITS_DEPTH), 2));
    });
}

// One way only, from the settings to the LAS slots, with traces suppressed because the slots
// merely mirror what the entries hold.
void sync_record_entries_to_las_checkboxes() {
    if (!G_LASCkBx.exists()) {
        return;
    }
    const auto scope = param_traces_suppressed();
    for (int i = 0; i < 6; ++i) {
        const auto& [code, label] = G_WITS_RECORD_ENTRIES[static_cast<size_t>(i)];
        for (const auto& [slot, setting] : {std::pair(las_wits_code_slot(i), code), {las_wits_label_slot(i), label}}) {
            // The LAS bank may hold fewer slots than the records need; the missing ones are passed
            // over.
            if (G_LASCkBx.contains(slot)) {
                set_if_changed(G_LASCkBx.at(slot), trim(setting->get()));
            }
        }
    }
}

ParamTraceSuppression::ParamTraceSuppression() {
    ++state().suppression_depth;
}

ParamTraceSuppression::~ParamTraceSuppression() {
    ParamState& s = state();
    // `reset_gui_param_state` may have put the depth back to 0 while a scope was still alive, so
    // it must not fall below that.
    s.suppression_depth = std::max(0, s.suppression_depth - 1);
}

// Suppression lasts as long as the returned object, so keep it in a named variable; a discarded
// result would end it at once. The braces build the object directly in the caller's place, so the
// depth rises once.
ParamTraceSuppression param_traces_suppressed() {
    return {};
}

bool param_traces_are_suppressed() {
    return state().suppression_depth > 0;
}

void register_autosave_traces(QObject* root) {
    state().save_root = root;
    // Slot 0 and the instrument unlock are left untraced, so changing them starts no autosave.
    // Call this once for a set of slots, since a further call would connect them again. A
    // connection ends when its slot is destroyed.
    for (int slot = 1; slot < G_GCkBx.size(); ++slot) {
        if (slot != GC_INSTRUMENT_UNLOCK) {
            QObject::connect(&G_GCkBx.at(slot), &BoundVar::changed, &G_GCkBx.at(slot), on_traced_change);
        }
    }
    for (int slot = 0; slot < G_LASCkBx.size(); ++slot) {
        QObject::connect(&G_LASCkBx.at(slot), &BoundVar::changed, &G_LASCkBx.at(slot), on_traced_change);
    }
}

void ensure_gui_variables(QObject* root) {
    ensure_las_variables();
    if (const auto& ensure_alarms = state().hooks.ensure_alarm_condition_variables) {
        logged("ensure_alarm_condition_variables failed", ensure_alarms);
    }
    apply_vl_g_to_gc_checkboxes();
    // Traces come last: they are connected only to slots that exist by now, and the values applied
    // above are already in place.
    register_autosave_traces(root);
}

int param_autosave_delay_ms(std::optional<double> since_last_sec, bool force) {
    int delay = PARAM_AUTOSAVE_DEBOUNCE_MS;
    // Inside the minimum interval the wait is stretched to its end plus 100 ms. If the interval
    // were 30 s and the last save 12.5 s ago, 17.5 s would be left and the delay 17600 ms, unless
    // the debounce is longer. `force` skips this, but the debounce still holds.
    if (!force && since_last_sec && *since_last_sec < PARAM_AUTOSAVE_MIN_INTERVAL_SEC) {
        const double left = std::max(0.0, PARAM_AUTOSAVE_MIN_INTERVAL_SEC - *since_last_sec);
        delay = std::max(delay, static_cast<int>(left * 1000.0) + 100);
    }
    return delay;
}

void schedule_param_save(QObject* root, bool force) {
    if (root != nullptr && is_ui_thread()) {
        state().save_root = root;
    }
    if (!is_ui_thread()) {
        // The root may be destroyed before the posted call runs. The guarded pointer is then null,
        // and that call falls back on the root stored earlier.
        QPointer<QObject> given(root);
        post_to_ui([given, force] { schedule_param_save(given.data(), force); });
        return;
    }
    ParamState& s = state();
    // Without a root there is no owner for the timer. A request made during a running save is
    // dropped, not queued.
    if (!s.save_root || s.save_in_progress) {
        return;
    }
    // A new request restarts the wait, so a burst of changes ends in one save after the last of
    // them.
    if (s.pending) {
        s.pending->stop();
        s.pending->deleteLater();
        s.pending.clear();
    }
    std::optional<double> since_last;
    if (s.last_autosave) {
        since_last = monotonic() - *s.last_autosave;
    }
    // As a child of the root the timer is destroyed with it, so no save fires afterwards, and the
    // guarded `pending` pointer turns null.
    auto* timer = new QTimer(s.save_root.data());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, run_save_job);
    timer->start(param_autosave_delay_ms(since_last, force));
    s.pending = timer;
}

bool param_save_pending() {
    return static_cast<bool>(state().pending);
}

void clear_instrument_unlock_for_shutdown() {
    // The setting is cleared first and unconditionally; the slot and the controls follow only when
    // there is no shutdown and the bank has that slot.
    G_UnlockSystemFunctions.set(false);
    if (shutdown_requested() || G_GCkBx.size() <= GC_INSTRUMENT_UNLOCK) {
        return;
    }
    logged("clear_instrument_unlock_for_shutdown failed", [] {
        const auto scope = param_traces_suppressed();
        G_GCkBx.integer(GC_INSTRUMENT_UNLOCK).set(0);
    });
    if (const auto& lock = state().hooks.force_lock_calibration_controls) {
        logged("force_lock_calibration_controls during unlock clear failed", lock);
    }
}

void snapshot_all_checkbox_params() {
    // The unlock goes first, so that it is already off when the LAS snapshot is taken.
    clear_instrument_unlock_for_shutdown();
    snapshot_las_checkbox_params();
}

// Overwrites only the hooks assigned here and leaves the others in `hooks` as the caller set them.
void fill_ui_param_hooks(ParamHooks& hooks) {
    hooks.is_ui_thread = [] { return is_ui_thread(); };
    hooks.collect_widget_values = [] { collect_widget_values(); };
    hooks.param_traces_suppressed = [](const std::function<void()>& body) {
        // Held until `body` returns or throws.
        const auto scope = param_traces_suppressed();
        body();
    };
    hooks.apply_las_param_line = [](std::string_view key, std::string_view value) {
        return apply_las_param_line(key, value);
    };
    hooks.las_snapshot_safe = [] { return las_snapshot_safe(); };
    hooks.append_las_param_lines = [](std::vector<std::string>& lines) { append_las_param_lines(lines, false, true); };
    hooks.append_las_checkbox_snapshot_lines = [](std::vector<std::string>& lines) {
        append_las_checkbox_snapshot_lines(lines);
    };
}

void install_ui_param_hooks(ParamHooks others) {
    // Applied on top of `others`, so for the hooks that both provide, the ones from here win.
    fill_ui_param_hooks(others);
    set_param_hooks(std::move(others));
}

void reset_gui_param_state() {
    ParamState& s = state();
    if (s.pending) {
        // Deleted at once and not later, so the timer cannot fire into the state that is reset
        // below.
        delete s.pending.data();
    }
    // Also forgets the registered entries, the hooks, the save root and the time of the last
    // autosave; they have to be set up again before the next use.
    s = ParamState{};
    reset_banks();
}

}  // namespace vl
