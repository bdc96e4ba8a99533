/*
 * Keeps the one set of chromatograph hooks for the process and offers wrappers that post or delay
 * work through them, coping with hooks left empty.
 */
#include "charts/VL_ChromatographHooks.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace vl {

namespace {
ChromatographHooks& hooks_in_force() {
    static ChromatographHooks hooks;
    return hooks;
}
}  // namespace

void set_chromatograph_hooks(ChromatographHooks hooks) {
    hooks_in_force() = std::move(hooks);
}

const ChromatographHooks& chromatograph_hooks() {
    return hooks_in_force();
}

bool post_chromatograph_ui(std::function<void()> fn) {
    const auto& post = chromatograph_hooks().post_to_ui;
    return post && post(std::move(fn));
}

void start_chromatograph_ui_timer(int ms, std::function<void()> fn) {
    if (const auto& start = chromatograph_hooks().start_ui_timer) {
        start(ms, std::move(fn));
    } else if (auto* app = QCoreApplication::instance()) {
        // The application object as context makes the timer call fn in that object's thread, and
        // not at all once it is destroyed.
        QTimer::singleShot(ms, app, std::move(fn));
    }
}

}  // namespace vl
