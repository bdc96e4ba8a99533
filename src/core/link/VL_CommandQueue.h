#pragma once
// The command lines waiting for the unit: typed into the console, received on port 7777 or sent
// by the remote service. Any thread queues; the acquisition thread alone takes them, once per
// pass of its read loop, and sends each through the paced writer unless the Chromatograph tab
// takes it first. While a firmware transfer runs the lines wait.

#include "platform/VL_SerialPort.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vl {

/// The end of the console's input (the reader has stopped).
struct EndOfInput {
    friend bool operator==(const EndOfInput&, const EndOfInput&) = default;
};
using QueuedLine = std::variant<std::string, EndOfInput>;

/// An unbounded first-in first-out queue; many producers, one consumer that never waits.
class LineQueue {
public:
    /// Marks the program's one queue, which `reset_globals_to_defaults` empties with the other
    /// shared state. Any other queue is left out of that reset, which would outlive it.
    struct Shared {};

    LineQueue() = default;
    explicit LineQueue(Shared);
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    void push(QueuedLine item);
    /// The oldest item, or nothing when the queue is empty.
    std::optional<QueuedLine> try_pop();
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<QueuedLine> items_;
};

inline LineQueue G_stdin_line_queue{LineQueue::Shared{}};

/// The console input reader has been started; once per process, so tests leave it alone.
inline std::atomic<bool> G_stdin_reader_started{false};

/// Lines from port 7777 or the remote service: every CR taken as a line end, each line trimmed,
/// empty ones dropped. Any thread.
void queue_serial_input_from_tcp(std::string_view text);

/// The console input reader's body: queues every line of `input` with its line feed until the
/// stop flag is set, then, at the end of the input, the end-of-input marker.
void run_console_input_reader(std::istream& input);

/// Starts the thread `vl-stdin-reader` on standard input, once per process.
void ensure_stdin_reader_thread();

/// Sends every queued line to the unit on `port` (acquisition thread, each pass of the read loop
/// and as a connection starts). Nothing while a firmware transfer runs: the lines wait.
void send_pending_console_input(platform::SerialPort& port);

}  // namespace vl
