#include "app/VL_Wiring.h"

#include "core/link/VL_PipelineHooks.h"
#include "core/runtime/VL_Console.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_RealTimeData.h"
#include "lag/VL_Lag.h"

#include <filesystem>
#include <utility>

namespace vl {

void install_feature_hooks() {
    PipelineHooks pipeline;
    pipeline.update_from_star_packet = update_from_star_packet;
    pipeline.update_from_sensor_packet = update_from_sensor_packet;
    pipeline.update_wits_channels = update_wits_channels;
    pipeline.send_lagdepth_to_instrument = [](PortHandle& port) { return send_lagdepth_to_instrument(&port); };
    pipeline.calculate_and_save_lag = [](const std::filesystem::path& db) { lag_after_stored_packet(db); };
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
