#pragma once
// The one place where the features are wired together: every hook struct that a lower layer
// declares is filled here, on the main thread, before any other thread starts.

#include "core/wits/VL_TCPSocket.h"

namespace vl {

/// Fills every hook struct of the lower layers.
void install_feature_hooks();

/// What the port-7777 server takes from the console and gives to the command queue.
WebCliHooks web_cli_hooks();

}  // namespace vl
