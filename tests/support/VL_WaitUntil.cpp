#include "support/VL_WaitUntil.h"

#include <QCoreApplication>
#include <QEvent>

namespace vl::test {

bool process_events_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return detail::poll_until(condition, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A deleteLater outside any running event loop waits for one; the tests run none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

}  // namespace vl::test
