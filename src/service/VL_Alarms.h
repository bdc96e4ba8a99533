#pragma once
// The list of current alarms: short texts raised by the alarm conditions and by ALARM TEST. Each
// listed text lives 60 s and is renewed while its condition keeps raising it; when its time runs
// out it moves to the history with the time it expired. A timer thread ages the list once a
// second and holds every alarm back for the first 120 s after start. The same module works out
// the steps of the colour bar across the top of the main window; the bar itself is the UI's.
//
// Threads: `add_alarm` from any thread (the acquisition thread through the packet conditions,
// the UI thread through the live conditions and ALARM TEST); `clear_alarms` on the UI thread;
// the timer pass on `vl-alarm-timer`. One lock, the alarm lock, guards the current list and the
// history; it is never held while posting to the UI, writing to the console or taking another
// lock. Readers work on copies.

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Global.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// Seconds an alarm stays listed after it was last raised.
inline constexpr int ALARM_EXPIRE_SEC = 60;
/// Shorter texts are dropped.
inline constexpr int ALARM_MIN_TEXT_LEN = 15;
/// Seconds after start during which every alarm is dropped.
inline constexpr int ALARM_STARTUP_HOLD_SEC = 120;

/// Seconds left of the start-up hold; while above 0 every new alarm is dropped. Lowered by the
/// timer thread, set to 0 by ALARM TEST; lowered with a compare-and-swap so that ALARM TEST is
/// never undone by a pass that read the old value.
inline std::atomic<int> G_StartupTimer{ALARM_STARTUP_HOLD_SEC};
/// Seconds until the alarm sound may play again (0 = ready). UI thread; zeroed under the alarm
/// lock by `clear_alarms`.
inline Global<int> G_PlaySoundTimer{0};

/// One listed alarm. `source` names what raised it (a condition's key); an alarm is renewed only
/// by a later one of the same source, so two conditions never hide each other.
struct CurrentAlarm {
    std::string text;
    std::string source;
    int seconds_left = ALARM_EXPIRE_SEC;
};

/// One expired alarm and the wall time it expired.
struct ExpiredAlarm {
    std::string text;
    WallTime expired_at;
};

/// Copies of the lists, taken under the alarm lock.
struct AlarmListCopy {
    std::vector<CurrentAlarm> current;  // oldest first
    std::vector<ExpiredAlarm> history;  // in the order of expiry
};

/// A text holding "WARNING" (upper case, anywhere) is a warning; any other text is an alarm.
bool is_warning_text(std::string_view text);

/// Lists `text` for 60 s, or renews the listed alarm of the same source in its place. `source`
/// empty: the text is its own source. Dropped during the start-up hold and when shorter than 15
/// characters. A display refresh is posted afterwards.
void add_alarm(std::string_view text, std::string_view source = {});

/// Empties the current list and zeroes `G_PlaySoundTimer`; the history stays. Then resets the
/// conditions' confirmation streaks and posts a display refresh. UI thread (CLEAR ALARMS).
void clear_alarms();

AlarmListCopy alarm_list_copy();

/// The history entries from position `from` on, in the order of expiry, copied under the alarm
/// lock. The history only grows, so a reader that has shown the first `from` entries needs only
/// these; `restarted` says the history was emptied since (tests), and then the entries are all
/// of it.
struct AlarmHistoryTail {
    std::vector<ExpiredAlarm> entries;
    std::size_t total = 0;
    bool restarted = false;
};
AlarmHistoryTail alarm_history_from(std::size_t from, std::uint64_t resets_seen);
/// How often the history has been emptied (tests); a reader passes it back to `alarm_history_from`.
std::uint64_t alarm_history_resets();
/// The current list only, without the history.
std::vector<CurrentAlarm> current_alarms_copy();
/// Texts of the current alarms, in list order.
std::vector<std::string> current_alarm_texts();

/// One pass of the timer: lowers the start-up hold, or ages the listed alarms and expires at most
/// one of them (the first whose time runs out; the ones behind it keep their time this pass).
void alarm_timer_pass();
/// Body of `vl-alarm-timer`: a pass every second until the stop flag is set.
void alarm_timer_loop();

/// What a display refresh calls on the UI thread: the Alarms tab's redraw (when the tab exists)
/// and the colour bar's step. Filled by the app before any thread starts.
struct AlarmDisplayHooks {
    std::function<void()> refresh_alarm_display;
    std::function<void()> update_alarm_color_bar;
    /// Called by `clear_alarms` after the lists are emptied (the conditions' streaks).
    std::function<void()> reset_confirm_streaks;
};
void set_alarm_display_hooks(AlarmDisplayHooks hooks);

/// Posts the two display callables to the UI thread and returns at once. Any thread. Each is
/// posted only when the one posted before has run: it reads the lists when it runs, so a second
/// one queued behind it would show nothing new, and a UI thread that falls behind (or callers
/// that refresh faster than it draws) never piles up a backlog of redraws.
void schedule_alarm_display_refresh();

// --- Colour bar ---------------------------------------------------------------------------------

enum class AlarmBarLook {
    Title,   // program name on the panel background
    Red,     // alarm text, white on red
    Yellow,  // alarm text, black on yellow
    Black,   // alarm text, primary foreground on black
};

/// One step of the bar's flash cycle. `look` empty: the bar keeps what it shows.
struct AlarmBarStep {
    std::optional<AlarmBarLook> look;
    std::string text;
    int next_flash = 0;
};

/// The next step from the listed texts and the flash step (0, 1 or 2). Red, yellow, black with
/// alarms and warnings listed; red, black with alarms only; yellow, black and a step that changes
/// nothing with warnings only; the title with nothing listed.
AlarmBarStep alarm_bar_step(const std::vector<std::string>& texts, int flash, std::string_view title);

/// Empties the lists, the history and the start-up hold's state (tests; no thread running).
void reset_alarms_for_tests();

}  // namespace vl
