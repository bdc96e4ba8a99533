#pragma once
// The reply filter of the serial link. The unit mixes two kinds of text on one line-oriented
// stream: data packets, which begin at a `*`, `&` or `^`, and replies to commands, which are
// everything else. The filter cuts the received text into lines, hands every reply (a line without
// a packet character, and the text in front of the first one) to the reply handlers at once, and
// returns the packet text for the packet buffer.
//
// What comes out never depends on where the reads split the bytes: a packet line leaves only once
// its line end has arrived, a waiting tail that begins with a packet character is kept whole
// whatever else it holds, a line too long to keep is dropped whole, and a UTF-8 character cut
// between two reads is put together again by `SerialTextDecoder`.
//
// Threads: one filter and one decoder per connection, used by the acquisition thread alone; the
// reply handlers therefore run on that thread.

#include "core/link/VL_PortHandle.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

/// The characters that begin a packet: gas, sensor module, WITS.
inline constexpr std::string_view PACKET_PREFIX_CHARS = "*&^";

/// Decodes the port's bytes as UTF-8, leaving out bytes that are no UTF-8. The first bytes of a
/// character whose rest has not arrived are held back for the next read.
class SerialTextDecoder {
public:
    std::string feed(std::string_view bytes);
    void reset() { pending_.clear(); }

private:
    std::string pending_;
};

/// The text quoted for a log record, with CR, LF, tab and other control bytes written as escapes
/// ('?\r').
std::string quoted_for_log(std::string_view text);

/// The reply handlers for one reply: console echo "<< ", relay to the remote service, a log
/// record, and, only when `port` is given, the clock-setting, WRITEETIME and READCF handlers.
/// Surrounding blanks are removed first; a blank reply is dropped. The echo, the relay and the
/// record mask a USER CONTROL code; the handlers get the reply as it came.
void dispatch_command_response(std::string_view reply, PortHandle* port);

class CommandResponseFilter {
public:
    /// Longest text kept while waiting for a line end, in characters.
    static constexpr std::size_t MAX_BUFFER_CHARS = 65536;

    /// Appends `text`, dispatches the replies now complete and returns the packet lines now
    /// complete, in order, each ending in one CR (empty when there are none). `port` goes to the
    /// reply handlers; null skips the ones that answer the unit.
    std::string feed_serial_text(std::string_view text, PortHandle* port);

    /// Empties the buffer (a connection starts or ends).
    void reset();

private:
    void take_line(std::string_view line, PortHandle* port, std::string& packets);

    std::string buffer_;
    /// A tail grew beyond the limit and was dropped; its line is dropped up to its line end.
    bool skipping_overlong_ = false;
};

}  // namespace vl
