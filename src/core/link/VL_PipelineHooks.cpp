#include "core/link/VL_PipelineHooks.h"

#include "core/runtime/VL_Log.h"

#include <fmt/format.h>

#include <utility>

namespace vl {

namespace {
// Written before the acquisition thread starts, read only by it afterwards.
PipelineHooks g_hooks;
}  // namespace

void set_pipeline_hooks(PipelineHooks hooks) {
    g_hooks = std::move(hooks);
}

const PipelineHooks& pipeline_hooks() {
    return g_hooks;
}

void write_link_console(std::string_view style, std::string_view text) {
    if (g_hooks.write_console) {
        g_hooks.write_console(style, text);
    } else {
        log_info(fmt::format("[{}] {}", style, text));
    }
}

void write_link_debug(std::string_view text) {
    if (g_hooks.write_debug) {
        g_hooks.write_debug(text);
    } else {
        log_info(fmt::format("[note] {}", text));
    }
}

}  // namespace vl
