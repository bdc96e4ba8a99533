#pragma once
// What the serial link needs from the features above core: the chromatograph's command check and
// reply handlers, and the relay of the unit's replies to the remote service. The app fills the struct before the
// acquisition thread starts; a hook left empty is skipped, so the link runs before those features exist.
//
// Threads: every hook is called on the acquisition thread, with no lock of the link held. A hook
// must not wait for the UI thread (post to it and return).

#include "core/link/VL_PortHandle.h"

#include <functional>
#include <string_view>

namespace vl {

struct LinkHooks {
    /// Offered every queued command line before it is sent; true when the Chromatograph tab took
    /// it (WRITEETIME, READ CF and peak-button commands) and it must not go to the unit.
    std::function<bool(std::string_view line)> try_handle_remote_chromatograph_command;

    /// Queues a reply of the unit for the remote service; never blocks.
    std::function<void(std::string_view reply)> send_command_response_to_corvane;

    /// The chromatograph's reply handlers, called after the clock-setting handler in this order;
    /// `port` is never null (`writeetime::process_response_line`, `readcf::process_response_line`).
    std::function<void(PortHandle* port, std::string_view reply)> writeetime_process_response_line;
    std::function<void(PortHandle* port, std::string_view reply)> readcf_process_response_line;
};

/// Installs the hooks (app start-up before the acquisition thread runs; tests). An empty struct
/// removes them.
void set_link_hooks(LinkHooks hooks);

/// The hooks in force.
const LinkHooks& link_hooks();

}  // namespace vl
