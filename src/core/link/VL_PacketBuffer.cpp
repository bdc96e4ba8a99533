#include "core/link/VL_PacketBuffer.h"

#include "core/runtime/VL_Log.h"

#include <fmt/format.h>

namespace vl {

namespace {

constexpr std::string_view kPacketStarts = "*&^";
constexpr std::string_view kLineEnds = "\r\n";

void warn_overflow(std::size_t length) {
    log_warning(fmt::format("Vesperline serial buffer overflow ({} chars); discarding buffer", length));
}

/// Length of the line end at `pos` (CR LF counts as one).
std::size_t line_end_length(std::string_view text, std::size_t pos) {
    return text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
}

}  // namespace

std::vector<std::string> VesperlinePacketBuffer::feed(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) {
        return lines;
    }
    buffer_.append(text);
    std::string_view rest = buffer_;

    if (skipping_overlong_) {
        const std::size_t end = rest.find_first_of(kLineEnds);
        if (end == std::string_view::npos) {
            buffer_.clear();
            return lines;
        }
        skipping_overlong_ = false;
        rest.remove_prefix(end + line_end_length(rest, end));
    }

    while (true) {
        const std::size_t start = rest.find_first_of(kPacketStarts);
        if (start == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(start);
        const std::size_t end = rest.find_first_of(kLineEnds);
        if (end == std::string_view::npos) {
            break;
        }
        if (end > MAX_BUFFER_CHARS) {
            warn_overflow(end);
        } else {
            lines.emplace_back(rest.substr(0, end));
        }
        rest.remove_prefix(end + line_end_length(rest, end));
    }

    if (rest.size() > MAX_BUFFER_CHARS) {
        // The same line fed whole would be dropped at its line end: drop its rest as it comes.
        warn_overflow(rest.size());
        skipping_overlong_ = true;
        rest = {};
    }
    buffer_ = std::string(rest);
    return lines;
}

void VesperlinePacketBuffer::clear() {
    buffer_.clear();
    skipping_overlong_ = false;
}

}  // namespace vl
