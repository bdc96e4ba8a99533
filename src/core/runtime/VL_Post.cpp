#include "core/runtime/VL_Post.h"

#include "core/runtime/VL_Logged.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace vl {

namespace {
std::atomic<bool> g_posting_closed{false};
}

void post_to_ui(std::function<void()> fn) {
    if (g_posting_closed.load()) {
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [fn = std::move(fn)] {
            if (!g_posting_closed.load()) {
                logged("posted UI call failed", fn);
            }
        },
        Qt::QueuedConnection);
}

void post_to_ui(const QPointer<QObject>& receiver, std::function<void()> fn) {
    post_to_ui([receiver, fn = std::move(fn)] {
        if (receiver) {
            fn();
        }
    });
}

void close_ui_posting() {
    g_posting_closed.store(true);
}

}  // namespace vl
