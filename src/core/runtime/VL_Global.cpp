#include "core/runtime/VL_Global.h"

#include <mutex>
#include <vector>

namespace vl {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
};

// Built on first use: globals of every file register while static objects are constructed.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

namespace detail {
void register_global_reset(std::function<void()> reset) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.resets.push_back(std::move(reset));
}
}  // namespace detail

void reset_globals_to_defaults() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& reset : r.resets) {
        reset();
    }
}

}  // namespace vl
