/*
 * Both overloads end in one queued invocation on the application object, so even a call made on
 * the UI thread itself runs later, from the event loop.
 */
#include "core/runtime/VL_Post.h"

#include "core/runtime/VL_Logged.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vl {

void post_to_ui(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app, [fn = std::move(fn)] { logged("posted UI call failed", fn); }, Qt::QueuedConnection);
}

void post_to_ui(const QPointer<QObject>& receiver, std::function<void()> fn) {
    post_to_ui([receiver, fn = std::move(fn)] {
        if (receiver) {
            fn();
        }
    });
}

}  // namespace vl
