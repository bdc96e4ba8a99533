#pragma once
// Other threads reach the UI thread only through `post_to_ui`. The call is queued and never
// waited for; it is dropped when the UI is gone, or when its receiver has been destroyed by the
// time the UI thread runs it.

#include <QObject>
#include <QPointer>

#include <functional>

namespace vl {

/// Queues `fn` to run on the UI thread. Any thread. Nothing when no application object exists.
void post_to_ui(std::function<void()> fn);

/// Queues `fn` to run on the UI thread while `receiver` still exists then.
void post_to_ui(const QPointer<QObject>& receiver, std::function<void()> fn);

}  // namespace vl
