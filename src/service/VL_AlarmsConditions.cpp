/*
 * Keeps the on/off values of the alarm conditions in atomics, so the acquisition thread can ask
 * `is_enabled` without a lock while the UI thread changes them. A settings line goes through
 * `apply_alarm_condition_param_line`, which sets the switch at once or, before the switches exist,
 * queues the pair. `alarm_condition_switches_created` installs the setter, turns everything on and
 * then replays the queue, so a saved 0 wins over the default. `append_alarm_condition_param_lines`
 * writes the values back in the form the parser takes after the key.
 */
#include "service/VL_AlarmsConditions.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <utility>

namespace vl {

namespace {

struct SwitchState {
    std::array<std::atomic<int>, ALARM_CONDITION_COUNT> values{};
    std::atomic<bool> created{false};
    // UI thread only.
    std::vector<std::pair<int, int>> pending;
    std::function<void(int, int)> set_switch;

    // A value-initialised atomic holds 0, which would mean off, so construction runs `reset` to
    // bring every value to 1.
    SwitchState() { reset(); }
    void reset() {
        for (auto& value : values) {
            value.store(1);
        }
        created.store(false);
        pending.clear();
        set_switch = nullptr;
    }
};

SwitchState& switches() {
    static SwitchState state;
    return state;
}

// The whole text must be consumed: "12x" and "1.0" stop early and give nothing, as do an empty
// text and a number too large for long long.
std::optional<long long> whole_number(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The parts are views into `text` and must not outlive it. A run of blanks counts as one
// separator, so no part is empty.
std::vector<std::string_view> split_blanks(std::string_view text) {
    std::vector<std::string_view> parts;
    constexpr std::string_view blanks = " \t\r\n\f\v";
    std::size_t at = text.find_first_not_of(blanks);
    while (at != std::string_view::npos) {
        const std::size_t end = text.find_first_of(blanks, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? end : text.find_first_not_of(blanks, end);
    }
    return parts;
}

}  // namespace

std::optional<int> alarm_condition_index(std::string_view key) {
    for (int index = 0; index < ALARM_CONDITION_COUNT; ++index) {
        if (ALARM_CONDITIONS[static_cast<std::size_t>(index)].key == key) {
            return index;
        }
    }
    return std::nullopt;
}

bool is_enabled(std::string_view key) {
    const SwitchState& s = switches();
    const auto index = alarm_condition_index(key);
    if (!index || !s.created.load()) {
        return true;
    }
    return s.values[static_cast<std::size_t>(*index)].load() != 0;
}

void set_alarm_condition_switch(int index, int value) {
    if (index < 0 || index >= ALARM_CONDITION_COUNT) {
        return;
    }
    SwitchState& s = switches();
    const int on = value != 0 ? 1 : 0;
    s.values[static_cast<std::size_t>(index)].store(on);
    if (s.set_switch) {
        s.set_switch(index, on);
    }
}

void note_alarm_condition_switch(int index, int value) {
    if (index >= 0 && index < ALARM_CONDITION_COUNT) {
        switches().values[static_cast<std::size_t>(index)].store(value != 0 ? 1 : 0);
    }
}

std::array<int, ALARM_CONDITION_COUNT> alarm_condition_switch_values() {
    std::array<int, ALARM_CONDITION_COUNT> copy{};
    for (std::size_t index = 0; index < copy.size(); ++index) {
        copy[index] = switches().values[index].load();
    }
    return copy;
}

void alarm_condition_switches_created(std::function<void(int index, int value)> set_switch) {
    SwitchState& s = switches();
    s.set_switch = std::move(set_switch);
    // Only the first call goes on; a repeat that replaces the setter must not turn switches the
    // operator has set off back on.
    if (s.created.exchange(true)) {
        return;
    }
    for (auto& value : s.values) {
        value.store(1);
    }
    // The queue is emptied before the replay. With two entries for one index, say 12 0 and then 12
    // 1, the later one stands.
    for (const auto& [index, value] : std::exchange(s.pending, {})) {
        logged(fmt::format("apply_pending G_AlarmConditionCkBx[{}]", index),
               [&] { set_alarm_condition_switch(index, value); });
    }
}

bool alarm_condition_switches_exist() {
    return switches().created.load();
}

bool apply_alarm_condition_param_line(std::string_view value) {
    const auto parts = split_blanks(value);
    if (parts.size() < 2) {
        return false;
    }
    const auto index = whole_number(parts[0]);
    const auto setting = whole_number(parts[1]);
    if (!index || !setting) {
        return false;
    }
    // Checked while still long long, so a huge index cannot wrap into the valid range in the cast
    // to int.
    if (*index < 0 || *index >= ALARM_CONDITION_COUNT) {
        return true;
    }
    const int on = *setting != 0 ? 1 : 0;
    if (alarm_condition_switches_exist()) {
        set_alarm_condition_switch(static_cast<int>(*index), on);
    } else {
        switches().pending.emplace_back(static_cast<int>(*index), on);
    }
    return true;
}

void append_alarm_condition_param_lines(std::vector<std::string>& lines) {
    const auto values = alarm_condition_switch_values();
    for (std::size_t index = 0; index < values.size(); ++index) {
        lines.push_back(fmt::format("{} {} {}", ALARM_CONDITION_BANK_KEY, index, values[index]));
    }
}

void reset_alarm_condition_switches() {
    switches().reset();
}

}  // namespace vl
