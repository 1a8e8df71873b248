#pragma once
// Remembers the element that last reported taking the keyboard focus, from the "focused" state changes
// that toolkits send on the accessibility bus once someone has registered for them. Lives on the
// accessibility owner thread (AtspiAccessibility.cpp), which runs its Qt event loop; reading the last
// focus is safe from any thread.
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

struct AtspiObjectRef {
  QString service;  // the application's unique name on the accessibility bus
  QString path;
  bool operator==(const AtspiObjectRef&) const = default;
};

class AtspiFocusWatcher : public QObject {
  Q_OBJECT
 public:
  std::optional<AtspiObjectRef> lastFocus() const;
  void forget(const AtspiObjectRef& element);

 public Q_SLOTS:
  void stateChanged(const QDBusMessage& message);

 private:
  mutable std::mutex mutex_;
  std::optional<AtspiObjectRef> focus_;
};
