#pragma once
// The unit's serial connection as the packet pipeline and the clock synchronisation see it: whether
// it is open, and one command line sent through the program's single paced writer. The read loop
// owns the real port and hands the pipeline a handle to it; tests hand in a recording fake.

#include <string_view>

namespace vl {

class PortHandle {
public:
    virtual ~PortHandle() = default;

    /// True while the port is open.
    virtual bool is_open() const = 0;

    /// Sends `command` through the paced writer, which trims it, echoes it to the console in
    /// `style`, appends the CR and keeps the pacing; true when it was written. A refusal (port
    /// closed, firmware transfer running) or a failed write gives false after the writer has told
    /// the operator. May take up to the pacing interval plus the write time-out.
    virtual bool send_command(std::string_view command, std::string_view style) = 0;
};

}  // namespace vl
