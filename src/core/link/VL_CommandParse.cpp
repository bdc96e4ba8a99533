#include "core/link/VL_CommandParse.h"

#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_UserControlText.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

namespace vl {

namespace {

constexpr std::string_view kLineEnds = "\r\n";
constexpr std::string_view kLeadingWhiteSpace = " \t\r\n\f\v";

/// Length of the line end at `pos` (CR LF counts as one).
std::size_t line_end_length(std::string_view text, std::size_t pos) {
    return text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
}

}  // namespace

std::string SerialTextDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    const std::size_t complete = complete_utf8_prefix(pending_);
    std::string text = drop_invalid_utf8(std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    return text;
}

std::string quoted_for_log(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out += fmt::format("\\x{:02x}", b);
                } else {
                    out += c;  // UTF-8 stays readable
                }
        }
    }
    return out + "'";
}

void dispatch_command_response(std::string_view reply, PortHandle* port) {
    const std::string_view text = trim(reply);
    if (text.empty()) {
        return;
    }
    // A unit that echoes a command may echo a USER CONTROL code: the console, the service and the
    // log get the reply with it masked, the reply handlers as it came.
    const std::string shown = mask_user_control_codes_in_text(text);
    write_command_response(shown);
    const LinkHooks& hooks = link_hooks();
    if (hooks.send_command_response_to_corvane) {
        logged(fmt::format("send_command_response_to_corvane failed for {}", quoted_for_log(shown)),
               [&] { hooks.send_command_response_to_corvane(shown); });
    }
    log_info(fmt::format("Vesperline reply: {}", shown));
    if (port == nullptr) {
        return;
    }
    logged(fmt::format("process_response_line failed for {}", quoted_for_log(shown)), [&] {
        settime::process_response_line(port, text);
        if (hooks.writeetime_process_response_line) {
            hooks.writeetime_process_response_line(port, text);
        }
        if (hooks.readcf_process_response_line) {
            hooks.readcf_process_response_line(port, text);
        }
    });
}

void CommandResponseFilter::take_line(std::string_view line, PortHandle* port, std::string& packets) {
    const std::size_t first = line.find_first_not_of(kLeadingWhiteSpace);
    if (first == std::string_view::npos) {
        return;
    }
    line.remove_prefix(first);
    const std::size_t start = line.find_first_of(PACKET_PREFIX_CHARS);
    if (start == std::string_view::npos) {
        dispatch_command_response(line, port);
        return;
    }
    if (start > 0) {
        dispatch_command_response(line.substr(0, start), port);
    }
    packets.append(line.substr(start));
    packets += '\r';
}

std::string CommandResponseFilter::feed_serial_text(std::string_view text, PortHandle* port) {
    std::string packets;
    if (text.empty()) {
        return packets;
    }
    if (skipping_overlong_) {
        const std::size_t end = text.find_first_of(kLineEnds);
        if (end == std::string_view::npos) {
            return packets;
        }
        skipping_overlong_ = false;
        text.remove_prefix(end + line_end_length(text, end));
    }
    buffer_.append(text);

    std::string_view rest = buffer_;
    for (std::size_t end; (end = rest.find_first_of(kLineEnds)) != std::string_view::npos;) {
        take_line(rest.substr(0, end), port, packets);
        rest.remove_prefix(end + line_end_length(rest, end));
    }
    // A reply is never held back behind the packet that follows it: the text in front of the
    // tail's first packet character goes out now, and the tail from that character on waits
    // for its line end, whatever it holds.
    if (const std::size_t start = rest.find_first_of(PACKET_PREFIX_CHARS); start != std::string_view::npos) {
        if (start > 0) {
            dispatch_command_response(rest.substr(0, start), port);
        }
        rest.remove_prefix(start);
    }
    if (rest.size() > MAX_BUFFER_CHARS) {
        // The same line fed whole would also be too long: drop the rest of it as it comes.
        log_warning(fmt::format("Command response buffer overflow ({} chars); discarding buffer", rest.size()));
        skipping_overlong_ = true;
        rest = {};
    }
    buffer_ = std::string(rest);
    return packets;
}

void CommandResponseFilter::reset() {
    buffer_.clear();
    skipping_overlong_ = false;
}

}  // namespace vl
