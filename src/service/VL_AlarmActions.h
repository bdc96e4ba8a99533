#pragma once
// What the operator does about alarms, apart from the widgets: the alarm sound with its repeat
// interval and mute, and the alarm text messages. The Alarms tab runs these on its one-second
// tick and from its buttons, on the UI thread; the sound plays on a thread of its own.

#include "core/runtime/VL_Global.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// Repeat interval of the alarm sound in seconds: 60, 300, 1800 or 3600.
inline Global<int> G_PlaySoundTimeReload{60};
/// 0: sound allowed; 1-600: timed mute, seconds left; above 600: off until MUTE is pressed again.
inline Global<int> G_MuteTimer{0};
/// Seconds until an automated text message may go out again (0 = ready).
inline Global<int> G_SendTextTimer{0};

inline constexpr int ALARM_MUTE_SECONDS = 600;
inline constexpr int ALARM_MUTE_OFF = 9999;
/// Hold of the automated messages after a queued message.
inline constexpr int ALARM_TEXT_HOLD_SECONDS = 21600;
inline constexpr std::string_view DEFAULT_ALARM_SOUND_FILE = "ALARM1.WAV";

/// The label of the interval button ("PLAY SOUND EVERY 5 MINUTES"); the one-minute label for an
/// interval outside the table.
std::string_view play_sound_label(int seconds);
/// The interval after a press of the interval button: 60, 300, 1800, 3600, back to 60.
int next_play_sound_interval(int seconds);
/// The mute after a press of MUTE: 0 -> 600, 1-600 -> 9999, above 600 -> 0.
int mute_after_press(int mute);

/// What the MUTE button shows: its text and colour.
struct MuteLook {
    std::string text;
    std::string_view colour;
};
MuteLook mute_look(int mute);

/// Seconds as H:MM:SS ("5:59:59").
std::string format_hours_minutes_seconds(int seconds);

/// The alarm sound file: `G_SoundFileName` trimmed (ALARM1.WAV when empty) in DEPENDENT.
std::filesystem::path alarm_sound_path();
/// Plays the alarm sound once on the thread `vl-alarm-sound`. A missing file is a console
/// warning and nothing plays; no player on this computer is a console warning; a failed play is
/// logged. False when nothing was started.
bool play_alarm_sound();

/// The sound step of the tick: lowers the count-down, then plays when allowed and due. Returns
/// the count-down to show. `play` is called to sound the alarm.
int alarm_sound_tick(const std::vector<std::string>& texts, bool sound_on_alarms, bool sound_on_warnings,
                     const std::function<void()>& play);

/// The automated text message of the listed texts, when one is due by the switches: its body
/// ("Current Vesperline ERRORS:\r\n" then each text and "\r\n") and its trigger.
struct AutomatedText {
    std::string message;
    std::string trigger;
};
std::optional<AutomatedText> automated_text_message(const std::vector<std::string>& texts, bool text_on_alarms,
                                                    bool text_on_warnings);

/// The outcome of a text message request, for the feedback box.
struct SendTextResult {
    bool queued = false;
    std::string feedback;
};
/// Sends one text message request for `alarm_text` with the phone entry's text and the
/// additional text. Queued: starts the six-hour hold. Dropped by the gate: the failure text, and
/// the hold does not start.
SendTextResult send_text(std::string_view alarm_text, std::string_view phone, std::string_view additional_text,
                         std::string_view trigger = "manual");

}  // namespace vl
