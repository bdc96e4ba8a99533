#include "core/link/VL_LinkHooks.h"

#include <utility>

namespace vl {

namespace {
// Written before the acquisition thread starts, read only by it afterwards.
LinkHooks g_hooks;
}  // namespace

void set_link_hooks(LinkHooks hooks) {
    g_hooks = std::move(hooks);
}

const LinkHooks& link_hooks() {
    return g_hooks;
}

}  // namespace vl
