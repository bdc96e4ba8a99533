#include "core/link/VL_PipelineHooks.h"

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

}  // namespace vl
