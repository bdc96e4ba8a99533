#pragma once
// The console text written from a moment on. The console buffer keeps only its newest text, and a
// whole test program fills it long before its last test, so its size says nothing: the count of
// bytes written since the start does.

#include "core/runtime/VL_Console.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vl::test {

class ConsoleSince {
public:
    ConsoleSince() : start_(get_console_buffer_state().total_bytes) {}

    /// Everything written since the start, as far as the buffer still holds it.
    std::string text() const {
        const ConsoleBufferState state = get_console_buffer_state();
        const auto fresh = static_cast<std::size_t>(
            std::min<std::uint64_t>(state.total_bytes - std::min(start_, state.total_bytes), state.text.size()));
        return state.text.substr(state.text.size() - fresh);
    }
    /// The text since the start, which then moves on to now.
    std::string take() {
        std::string fresh = text();
        restart();
        return fresh;
    }
    void restart() { start_ = get_console_buffer_state().total_bytes; }

private:
    std::uint64_t start_;
};

}  // namespace vl::test
