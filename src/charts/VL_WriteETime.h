#pragma once
// WRITEETIME: sets the second of the cycle at which the unit expects one component's peak. The
// unit confirms with a reply line holding "[TIMING SET]"; each command stands alone, and every
// such line is taken as a confirmation.

#include "core/link/VL_PortHandle.h"

#include <array>
#include <string>
#include <string_view>

namespace vl {

/// The components in peak order, as the unit names them.
inline constexpr std::array<std::string_view, 7> CG_PEAK_TOKENS{"C1", "C2", "C3", "IC4", "NC4", "IC5", "NC5"};

/// The list index (1 ... 7) of a peak token in capitals; 0 for anything else.
int cg_peak_token_index(std::string_view token);

/// "C1" from the button label "C1 Peak" (trimmed); empty for anything else.
std::string peak_token_from_button_label(std::string_view label);

/// "WRITEETIME {token} {seconds}": the token trimmed, the seconds whole and at least 0.
std::string build_writeetime_command(std::string_view token, double seconds);

/// UI thread: sends the command through the port of the hooks; true when it was written.
bool send_writeetime(std::string_view token, double seconds);

namespace writeetime {
/// Acquisition thread: the acknowledgement handler for every reply line of the unit.
void process_response_line(PortHandle* port, std::string_view line);
}  // namespace writeetime

}  // namespace vl
