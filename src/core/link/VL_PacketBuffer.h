#pragma once
// Cuts the packet text of the serial link into whole packet lines.
//
// What comes out depends only on the text fed, never on where the reads split it: text in front
// of a packet character is dropped, a line is handed on once its line end has arrived, and a line
// that grows beyond the limit is dropped whole, however it arrived.
//
// Threads: one buffer per serial connection, used by the acquisition thread alone.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class VesperlinePacketBuffer {
public:
    /// Longest packet line kept, in bytes (the unit's text is ASCII, so also in characters).
    static constexpr std::size_t MAX_BUFFER_CHARS = 65536;

    /// Appends `text` and returns the packet lines now complete, in arrival order, each without
    /// its line end. A line begins at a `*`, `&` or `^` and ends at CR LF, a lone CR or a lone LF.
    std::vector<std::string> feed(std::string_view text);

    /// Empties the buffer (end of a serial connection).
    void clear();

private:
    std::string buffer_;
    /// An overlong line was dropped and its rest is dropped up to its line end.
    bool skipping_overlong_ = false;
};

}  // namespace vl
