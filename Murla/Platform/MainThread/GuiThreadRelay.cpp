#include "Murla/Platform/MainThread/GuiThreadRelay.h"

#include <QPointer>
#include <atomic>
#include <memory>

std::function<void()> guiThreadTrigger(QObject* receiver, std::function<void()> changed) {
  // The relay lives on the receiver's thread and is deleted there (deleteLater), whichever thread drops
  // the last copy; the receiver is looked at only on its own thread.
  std::shared_ptr<QObject> relay(new QObject, [](QObject* object) { object->deleteLater(); });
  relay->moveToThread(receiver->thread());
  auto pending = std::make_shared<std::atomic<bool>>(false);
  auto call = [target = QPointer<QObject>(receiver), pending, changed = std::move(changed)] {
    pending->store(false);
    if (target) changed();
  };
  return [relay, pending, call] {
    if (pending->exchange(true)) return;
    QMetaObject::invokeMethod(relay.get(), call, Qt::QueuedConnection);
  };
}
