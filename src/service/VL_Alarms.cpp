/*
 * Keeps the list of current alarms and the history of expired ones, and tells the display when to
 * redraw. add_alarm lists or renews an entry, and alarm_timer_loop runs alarm_timer_pass about
 * once a second to count entries down and move them to the history. Both lists sit behind one
 * mutex, and readers get copies, never references. Changes reach the widgets through hooks posted
 * to the UI thread, which must be set before other threads start.
 */
#include "service/VL_Alarms.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Shutdown.h"

#include <fmt/format.h>

#include <QCoreApplication>

#include <mutex>
#include <optional>
#include <utility>

namespace vl {

namespace {

/// The alarm lock and what it guards.
struct AlarmState {
    std::mutex lock;
    std::vector<CurrentAlarm> current;
    std::vector<ExpiredAlarm> history;
    // Lets a reader that remembers a position notice that the history was cleared, even when it
    // has since grown past that position.
    std::uint64_t history_resets = 0;
};

/// A display callable is queued and has not run yet.
std::atomic<bool> g_display_refresh_queued{false};
std::atomic<bool> g_color_bar_refresh_queued{false};

/// Posts `fn` unless the one posted before under `queued` is still waiting; the flag drops just
/// before `fn` runs, so a change made while it runs posts again. Without an application object
/// nothing can be queued, and the flag stays down.
void post_once(std::atomic<bool>& queued, const std::function<void()>& fn, const char* failure) {
    if (QCoreApplication::instance() == nullptr || queued.exchange(true)) {
        return;
    }
    // fn is copied into the callable, which may run after this call has ended; the flag can be
    // held by reference because both flags last as long as the program.
    post_to_ui([&queued, fn, failure] {
        queued.store(false);
        logged(failure, fn);
    });
}

AlarmState& alarms() {
    static AlarmState state;
    return state;
}

/// Set before any thread starts; read on the UI thread.
AlarmDisplayHooks& display_hooks() {
    static AlarmDisplayHooks hooks;
    return hooks;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Case matters: a text with "Warning", or without the word at all, counts as an alarm.
bool is_warning_text(std::string_view text) {
    return text.find("WARNING") != std::string_view::npos;
}

void add_alarm(std::string_view text, std::string_view source) {
    const bool added = logged("add_alarm failed", [&] {
        if (G_StartupTimer.load() > 0 || text.size() < static_cast<std::size_t>(ALARM_MIN_TEXT_LEN)) {
            return;
        }
        // The key identifies the entry: two texts from one source share an entry that shows the
        // later text, while without a source each different text is an entry of its own.
        const std::string key(source.empty() ? text : source);
        bool is_new = false;
        {
            AlarmState& s = alarms();
            const std::lock_guard guard(s.lock);
            auto listed = s.current.begin();
            while (listed != s.current.end() && listed->source != key) {
                ++listed;
            }
            if (listed == s.current.end()) {
                s.current.push_back({std::string(text), key, ALARM_EXPIRE_SEC});
                is_new = true;
            } else {
                // A repeated alarm keeps its place in the list and its expiry starts over, so it
                // runs out only after it has stopped being reported.
                listed->text = std::string(text);
                listed->seconds_left = ALARM_EXPIRE_SEC;
            }
        }
        if (is_new) {
            log_info(fmt::format("New alarm added: {}", text));
        }
        schedule_alarm_display_refresh();
    });
    static_cast<void>(added);
}

// Cleared alarms do not enter the history. Zeroing the sound count-down lets the next alarm sound
// without waiting out the interval.
void clear_alarms() {
    {
        AlarmState& s = alarms();
        const std::lock_guard guard(s.lock);
        G_PlaySoundTimer.set(0);
        s.current.clear();
    }
    if (const auto& reset = display_hooks().reset_confirm_streaks) {
        logged("reset_alarm_confirm_streaks failed", reset);
    }
    schedule_alarm_display_refresh();
}

// Both lists are copied under one lock, so an alarm on its way to the history is not seen in both
// or missed in both.
AlarmListCopy alarm_list_copy() {
    AlarmState& s = alarms();
    const std::lock_guard guard(s.lock);
    return {s.current, s.history};
}

AlarmHistoryTail alarm_history_from(std::size_t from, std::uint64_t resets_seen) {
    AlarmState& s = alarms();
    const std::lock_guard guard(s.lock);
    AlarmHistoryTail tail;
    tail.total = s.history.size();
    // With 5 entries, from = 3 gives the last two and from = 5 gives none; from = 6, or an
    // outdated reset count, gives all 5 with restarted set.
    tail.restarted = resets_seen != s.history_resets || from > s.history.size();
    const std::size_t first = tail.restarted ? 0 : from;
    tail.entries.assign(s.history.begin() + static_cast<std::ptrdiff_t>(first), s.history.end());
    return tail;
}

std::uint64_t alarm_history_resets() {
    AlarmState& s = alarms();
    const std::lock_guard guard(s.lock);
    return s.history_resets;
}

std::vector<CurrentAlarm> current_alarms_copy() {
    AlarmState& s = alarms();
    const std::lock_guard guard(s.lock);
    return s.current;
}

std::vector<std::string> current_alarm_texts() {
    std::vector<std::string> texts;
    AlarmState& s = alarms();
    const std::lock_guard guard(s.lock);
    texts.reserve(s.current.size());
    for (const CurrentAlarm& alarm : s.current) {
        texts.push_back(alarm.text);
    }
    return texts;
}

void alarm_timer_pass() {
    int hold = G_StartupTimer.load();
    // While the startup hold lasts, a pass lowers it by one and leaves the alarms alone. A failed
    // exchange reloads hold, so the loop tries again with the present value.
    while (hold > 0) {
        if (G_StartupTimer.compare_exchange_weak(hold, hold - 1)) {
            return;
        }
    }
    AlarmState& s = alarms();
    {
        const std::lock_guard guard(s.lock);
        if (s.current.empty()) {
            return;
        }
    }
    // Posted on each pass that finds alarms listed, since their remaining seconds change.
    schedule_alarm_display_refresh();
    std::optional<std::string> expired;
    {
        const std::lock_guard guard(s.lock);
        for (auto it = s.current.begin(); it != s.current.end(); ++it) {
            it->seconds_left -= 1;
            if (it->seconds_left <= 0) {
                expired = it->text;
                s.history.push_back({it->text, now()});
                s.current.erase(it);
                // The erase invalidates the iterator, so the loop must end here; a pass moves at
                // most one alarm to the history.
                break;
            }
        }
    }
    if (expired) {
        log_info(fmt::format("Alarm remove: {}", *expired));
        schedule_alarm_display_refresh();
    }
}

void alarm_timer_loop() {
    while (true) {
        sleep(1.0);
        if (shutdown_requested()) {
            log_info("Vesperline alarm timer loop stopped");
            return;
        }
        logged("alarm_timer_loop iteration failed", alarm_timer_pass);
    }
}

void set_alarm_display_hooks(AlarmDisplayHooks hooks) {
    display_hooks() = std::move(hooks);
}

void schedule_alarm_display_refresh() {
    const AlarmDisplayHooks& hooks = display_hooks();
    if (hooks.refresh_alarm_display) {
        logged("schedule_alarm_display_refresh failed", [&] {
            post_once(g_display_refresh_queued, hooks.refresh_alarm_display, "AlarmsTab.refresh_alarm_display failed");
        });
    }
    if (hooks.update_alarm_color_bar) {
        logged("schedule_alarm_color_bar_refresh failed", [&] {
            post_once(g_color_bar_refresh_queued, hooks.update_alarm_color_bar, "update_alarm_color_bar failed");
        });
    }
}

// Feeding the returned number back as flash gives the cycle: alarms and warnings together run red,
// yellow, black; alarms alone run red, black; warnings alone begin with a step that names no look,
// then run yellow, black. The text is the first listed one throughout.
AlarmBarStep alarm_bar_step(const std::vector<std::string>& texts, int flash, std::string_view title) {
    if (texts.empty()) {
        return {AlarmBarLook::Title, std::string(title), 0};
    }
    const std::string text(trim(texts.front()));
    bool any_alarm = false;
    bool any_warning = false;
    for (const std::string& listed : texts) {
        (is_warning_text(listed) ? any_warning : any_alarm) = true;
    }
    switch (flash) {
        case 0:
            if (any_alarm) {
                return {AlarmBarLook::Red, text, 1};
            }
            return {std::nullopt, text, 1};
        case 1:
            if (any_warning) {
                return {AlarmBarLook::Yellow, text, 2};
            }
            return {AlarmBarLook::Black, text, 0};
        default:
            return {AlarmBarLook::Black, text, 0};
    }
}

void reset_alarms_for_tests() {
    AlarmState& s = alarms();
    const std::lock_guard guard(s.lock);
    s.current.clear();
    s.history.clear();
    // Counted up so that a position taken before the reset makes alarm_history_from start again at
    // the first entry.
    ++s.history_resets;
    G_StartupTimer.store(ALARM_STARTUP_HOLD_SEC);
    g_display_refresh_queued.store(false);
    g_color_bar_refresh_queued.store(false);
}

}  // namespace vl
