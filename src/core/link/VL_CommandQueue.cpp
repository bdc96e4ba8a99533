#include "core/link/VL_CommandQueue.h"

#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_SerialWriter.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"

#include <iostream>
#include <utility>

namespace vl {

LineQueue::LineQueue(Shared) {
    detail::register_global_reset([this] { clear(); });
}

void LineQueue::push(QueuedLine item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

std::optional<QueuedLine> LineQueue::try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        return std::nullopt;
    }
    QueuedLine item = std::move(items_.front());
    items_.pop_front();
    return item;
}

std::size_t LineQueue::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void LineQueue::clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

void queue_serial_input_from_tcp(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        if (const std::string_view line = trim(text.substr(0, end)); !line.empty()) {
            G_stdin_line_queue.push(std::string(line));
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

void run_console_input_reader(std::istream& input) {
    std::string line;
    while (!shutdown_requested()) {
        if (!std::getline(input, line)) {
            if (input.bad()) {
                log_error("_stdin_reader failed: the console input could not be read");
                return;
            }
            G_stdin_line_queue.push(EndOfInput{});
            return;
        }
        G_stdin_line_queue.push(line + '\n');
    }
}

void ensure_stdin_reader_thread() {
    if (G_stdin_reader_started.exchange(true)) {
        return;
    }
    // It may stay blocked in its read until the process ends; it holds nothing.
    start_thread("vl-stdin-reader", [] { logged("_stdin_reader failed", [] { run_console_input_reader(std::cin); }); });
}

void send_pending_console_input(platform::SerialPort& port) {
    if (G_YModemMode.get() != 0) {
        return;
    }
    const LinkHooks& hooks = link_hooks();
    for (;;) {
        const std::optional<QueuedLine> item = G_stdin_line_queue.try_pop();
        if (!item) {
            break;
        }
        const std::string* line = std::get_if<std::string>(&*item);
        if (line == nullptr) {
            continue;  // end of the console's input: the other sources go on
        }
        if (hooks.try_handle_remote_chromatograph_command &&
            logged_or("try_handle_remote_chromatograph_command failed", false,
                      [&] { return hooks.try_handle_remote_chromatograph_command(*line); })) {
            continue;
        }
        send_to_vesperline(port, *line);
    }
}

}  // namespace vl
