/*
 * Decides when alarms sound and when they become text messages, and carries both out. On each tick
 * alarm_sound_tick works on the listed texts and a shared count-down, and sounds the alarm through
 * the callable it is given. automated_text_message turns such texts into a message and a trigger,
 * the form send_text takes before it checks, composes and hands the request to queue_alarm_sms.
 * The timers are globals: the sound count-down is lowered here, the mute is only read and the text
 * hold only started.
 */
#include "service/VL_AlarmActions.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_Sound.h"
#include "service/VL_AlarmSMS.h"
#include "service/VL_Alarms.h"
#include "service/VL_CorvaneEndpoints.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace vl {

namespace {

struct SoundInterval {
    int seconds;
    std::string_view label;
};
// Ordered by interval: next_play_sound_interval steps to the following row, and the first row is
// the fallback of both look-ups.
constexpr std::array<SoundInterval, 4> PLAY_SOUND_LABELS{{
    {60, "PLAY SOUND EVERY MINUTE"},
    {300, "PLAY SOUND EVERY 5 MINUTES"},
    {1800, "PLAY SOUND EVERY 30 MINUTES"},
    {3600, "PLAY SOUND EVERY 60 MINUTES"},
}};

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool any_alarm(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (!is_warning_text(text)) {
            return true;
        }
    }
    return false;
}

bool any_warning(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (is_warning_text(text)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view play_sound_label(int seconds) {
    for (const SoundInterval& interval : PLAY_SOUND_LABELS) {
        if (interval.seconds == seconds) {
            return interval.label;
        }
    }
    return PLAY_SOUND_LABELS.front().label;
}

// The loop stops before the last row, so 3600 falls through to the first one, as does a value
// outside the table such as 90: both give 60.
int next_play_sound_interval(int seconds) {
    for (std::size_t i = 0; i + 1 < PLAY_SOUND_LABELS.size(); ++i) {
        if (PLAY_SOUND_LABELS[i].seconds == seconds) {
            return PLAY_SOUND_LABELS[i + 1].seconds;
        }
    }
    return PLAY_SOUND_LABELS.front().seconds;
}

// Works on ranges because a timed mute counts down: with 600 or 12 seconds left a press gives
// 9999, and the next press, being above 600, gives 0.
int mute_after_press(int mute) {
    if (mute <= 0) {
        return ALARM_MUTE_SECONDS;
    }
    return mute <= ALARM_MUTE_SECONDS ? ALARM_MUTE_OFF : 0;
}

MuteLook mute_look(int mute) {
    if (mute <= 0) {
        return {"MUTE OFF", "#7cfc00"};
    }
    if (mute <= ALARM_MUTE_SECONDS) {
        return {fmt::format("MUTE {}", mute), "#ffff00"};
    }
    return {"AUDIO OFF", "red"};
}

std::string format_hours_minutes_seconds(int seconds) {
    // Negative input shows as 0:00:00. For 21599 the parts are 21599 / 3600 = 5, 359 % 60 = 59 and
    // 21599 % 60 = 59.
    const int s = std::max(seconds, 0);
    return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::filesystem::path alarm_sound_path() {
    std::string name(trim(G_SoundFileName.get()));
    if (name.empty()) {
        name = DEFAULT_ALARM_SOUND_FILE;
    }
    return get_dependent_dir() / path_from_utf8(name);
}

bool play_alarm_sound() {
    const std::filesystem::path path = alarm_sound_path();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        write("warning", fmt::format("Alarm sound file not found: {}", path_to_utf8(path)));
        return false;
    }
    // The path is captured by value because the thread can outlive this call; how the playing went
    // is only logged, not returned.
    start_thread("vl-alarm-sound", [path] {
        const platform::SoundOutcome outcome = platform::play_wav_file(path);
        switch (outcome.result) {
            case platform::SoundOutcome::Result::Played:
                break;
            case platform::SoundOutcome::Result::NoPlayer:
                write("warning", fmt::format("No sound player found to play the alarm sound {}", path_to_utf8(path)));
                break;
            case platform::SoundOutcome::Result::Failed:
                log_error(fmt::format("PlaySoundFile failed for {}: {}", path_to_utf8(path), outcome.detail));
                break;
        }
    });
    return true;
}

int alarm_sound_tick(const std::vector<std::string>& texts, bool sound_on_alarms, bool sound_on_warnings,
                     const std::function<void()>& play) {
    // With a reload of 60 the alarm sounds on one tick, which still returns 0; the next tick shows
    // 59, and the sixtieth reaches 0 and sounds again.
    if (const int left = G_PlaySoundTimer.get(); left > 0) {
        G_PlaySoundTimer.set(left - 1);
    }
    // With both switches off the count-down is dropped, so switching one on again can sound at
    // once.
    if (!sound_on_alarms && !sound_on_warnings) {
        G_PlaySoundTimer.set(0);
    }
    const int shown = G_PlaySoundTimer.get();
    // A mute does not stop the count-down above, so an alarm still listed when the mute ends
    // sounds on the first tick that finds 0.
    if (G_MuteTimer.get() != 0 || texts.empty() || shown != 0) {
        return shown;
    }
    if ((sound_on_alarms && any_alarm(texts)) || (sound_on_warnings && any_warning(texts))) {
        // Reloaded before the call, so a play that fails also waits a full interval before the
        // next try.
        G_PlaySoundTimer.set(G_PlaySoundTimeReload.get());
        play();
    }
    return shown;
}

std::optional<AutomatedText> automated_text_message(const std::vector<std::string>& texts, bool text_on_alarms,
                                                    bool text_on_warnings) {
    std::string_view heading;
    std::string_view trigger;
    // Alarms win over warnings for the heading and trigger, but the body lists every text: one
    // alarm and one warning give the ERRORS heading with both lines below it.
    if (text_on_alarms && any_alarm(texts)) {
        heading = "Current Vesperline ERRORS:";
        trigger = "alarms";
    } else if (text_on_warnings && any_warning(texts)) {
        heading = "Current Vesperline Warnings:";
        trigger = "warnings";
    } else {
        return std::nullopt;
    }
    std::string message = fmt::format("{}\r\n", heading);
    for (const std::string& text : texts) {
        message += text;
        message += "\r\n";
    }
    return AutomatedText{std::move(message), std::string(trigger)};
}

SendTextResult send_text(std::string_view alarm_text, std::string_view phone, std::string_view additional_text,
                         std::string_view trigger) {
    const std::string digits = normalize_phone(phone);
    if (digits.size() < 10) {
        return {false, "SMS not sent: enter a ten-digit phone number."};
    }
    if (!vesperline_live_data_ok()) {
        return {false,
                "SMS not sent: no qualifying Vesperline activity.\r\nRequires an open serial port or a * packet "
                "stored within the last 6 hours."};
    }
    std::string_view extra = additional_text;
    if (extra.ends_with("\r\n")) {
        extra.remove_suffix(2);
    } else if (extra.ends_with('\n')) {
        extra.remove_suffix(1);
    }
    const std::string body = compose_sms_body(alarm_text, extra);
    const std::string host = corvane_host_text();
    if (!queue_alarm_sms(phone, body, current_alarm_texts(), extra, trigger)) {
        return {false, fmt::format("Failed to queue SMS request to {}.", host)};
    }
    // Reached only for a queued request, so a refused automated message can be tried again without
    // waiting.
    G_SendTextTimer.set(ALARM_TEXT_HOLD_SECONDS);
    return {true, fmt::format("SMS request queued to {} for server delivery.\r\nPhone: {}\r\nUnit serial: {}\r\n"
                              "Trigger: {}",
                              host, digits, unit_serial_full(), trigger)};
}

}  // namespace vl
