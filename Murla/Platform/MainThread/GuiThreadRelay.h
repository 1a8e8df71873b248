#pragma once
// Follows a shared value that other threads change, on the GUI thread: after one or more changes the
// receiver's callback runs once, queued to the GUI thread's event loop. Calls that arrive while one is
// already queued are folded into it (a download's progress reports do not pile up redraws).
//
// Safe against the receiver going away: the subscription may end on the GUI thread while another thread
// is inside the observer; a queued call for a receiver that has been destroyed meanwhile does nothing.
//
//   settingsSubscription_ = followOnGuiThread(state.kivSettings, this, [this] { render(); });
#include <QObject>
#include <functional>

#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Shared/Subscription.h"

// A thread-safe trigger: calling it from any thread queues `changed` for receiver's thread (folded while
// one call is pending). Keep the returned function only as long as calls should reach the receiver.
std::function<void()> guiThreadTrigger(QObject* receiver, std::function<void()> changed);

template <class T>
[[nodiscard]] Subscription followOnGuiThread(Shared<T> value, QObject* receiver, std::function<void()> changed) {
  return value.observe([trigger = guiThreadTrigger(receiver, std::move(changed))](const T&) { trigger(); });
}
