#include "app/VL_Wiring.h"

#include "core/link/VL_PipelineHooks.h"
#include "core/runtime/VL_Console.h"
#include "core/store/VL_Database.h"
#include "core/wits/VL_WitsParse.h"
#include "ui/VL_GuiWits.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiParam.h"

namespace vl {

void install_feature_hooks() {
    // Settings saves collect the widget values and the live banks on the UI thread.
    install_ui_param_hooks();

    WitsHooks wits;
    wits.record_entry1_text = record_entry1_text;
    wits.write_debug = [](std::string_view text) { write_debug(text); };
    set_wits_hooks(std::move(wits));

    PipelineHooks pipeline;
    pipeline.notify_wits_packet = notify_wits_packet;
    set_pipeline_hooks(std::move(pipeline));
}

WebCliHooks web_cli_hooks() {
    WebCliHooks hooks;
    hooks.welcome_banner = get_web_cli_welcome_banner;
    hooks.console_history = get_console_buffer_text;
    hooks.format_text = [](std::string_view text, bool colour) { return format_web_cli_text(text, colour); };
    hooks.drain_pending = drain_webcli_pending_chunks;
    return hooks;
}

}  // namespace vl
