#include "app/VL_Wiring.h"

#include "core/runtime/VL_Console.h"
#include "core/store/VL_Database.h"

namespace vl {

void install_feature_hooks() {}

WebCliHooks web_cli_hooks() {
    WebCliHooks hooks;
    hooks.welcome_banner = get_web_cli_welcome_banner;
    hooks.console_history = get_console_buffer_text;
    hooks.format_text = [](std::string_view text, bool colour) { return format_web_cli_text(text, colour); };
    hooks.drain_pending = drain_webcli_pending_chunks;
    return hooks;
}

}  // namespace vl
