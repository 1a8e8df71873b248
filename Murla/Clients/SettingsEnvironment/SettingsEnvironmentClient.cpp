/*
 * Builds the callbacks through which the settings window learns of device changes and of the
 * application's activation. live() makes one ApplicationActivity, which the two activation
 * closures share through a shared_ptr, so it lives as long as either of them. Device changes do
 * not pass through it: they come from EnvironmentEvents, and the event's text is dropped on the
 * way.
 */
#include "Murla/Clients/SettingsEnvironment/SettingsEnvironmentClient.h"

#include <QGuiApplication>

#include <atomic>
#include <memory>
#include <string>

#include "Murla/Clients/AudioEnvironment/EnvironmentEvents.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

// Follows the application state on the main thread, for readers on any thread.
class ApplicationActivity {
 public:
  ApplicationActivity() {
    // Seeded by a direct read, since the signal below reports only later changes.
    active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QObject::connect(application, &QGuiApplication::applicationStateChanged, &context_,
                       [this](Qt::ApplicationState state) { active_ = state == Qt::ApplicationActive; });
  }
  bool isActive() const { return active_; }

  Subscription observeBecameActive(std::function<void()> activated) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return Subscription();
    // The connection's context lives on the main thread, where the state changes are signalled, whatever
    // thread subscribes; it is deleted there too.
    auto* context = new QObject;
    context->moveToThread(application->thread());
    // Starts from the present state, so subscribing while active does not call back at once:
    // active, inactive, active gives a single call, on the last step.
    auto wasActive = std::make_shared<bool>(isActive());
    QObject::connect(application, &QGuiApplication::applicationStateChanged, context,
                     [activated = std::move(activated), wasActive](Qt::ApplicationState state) {
                       const bool active = state == Qt::ApplicationActive;
                       if (active && !*wasActive) activated();
                       *wasActive = active;
                     });
    // Deleting the context ends the connection. deleteLater does this in the context's own thread,
    // so the subscription may be dropped on another one.
    return Subscription([context] { context->deleteLater(); });
  }

 private:
  // Ends the constructor's connection when it is destroyed with this object, as that lambda holds
  // a bare `this`.
  QObject context_;
  std::atomic<bool> active_{false};
};

}  // namespace

SettingsEnvironmentClient SettingsEnvironmentClient::live() {
  auto activity = std::make_shared<ApplicationActivity>();
  SettingsEnvironmentClient client;
  client.observeDeviceChanges = [](std::function<void()> changed) {
    return EnvironmentEvents::observe([changed = std::move(changed)](const std::string&) { changed(); },
                                      MurlaLog::settings());
  };
  client.observeAppDidBecomeActive = [activity](std::function<void()> activated) {
    return activity->observeBecameActive(std::move(activated));
  };
  client.isApplicationActive = [activity] { return activity->isActive(); };
  return client;
}
