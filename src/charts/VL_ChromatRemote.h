#pragma once
// Typed and remote chromatograph commands: console lines, port-7777 lines and the commands the
// remote service sends back pass here before they go to the unit. WRITEETIME, READ CF and the
// peak-button commands act through the Chromatograph tab instead of being sent as typed.
//
// Threads: the acquisition thread and the remote link's upload threads. This only parses and
// posts; the sends run on the UI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

struct RemoteWriteETime {
    std::string token;
    std::int64_t seconds = 0;

    bool operator==(const RemoteWriteETime&) const = default;
};

/// "WRITEETIME <token> <seconds> ..." in any case and spacing; seconds to the nearest whole, at least 0.
std::optional<RemoteWriteETime> parse_remote_writeetime_command(std::string_view line);

/// "READ CF" or "READCF" in any case and spacing.
bool is_remote_read_cf_command(std::string_view line);

/// "C1 Peak" for "c1", "set c1", "C1 PEAK" or "SET C1 PEAK"; empty for anything else.
std::string peak_button_label_from_remote_command(std::string_view line);

/// True when the line was taken and must not be sent to the unit. A taken command runs on the UI
/// thread; before the main window exists it is dropped with a console warning (still taken).
bool try_handle_remote_chromatograph_command(std::string_view line);

}  // namespace vl
