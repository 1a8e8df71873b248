#pragma once
// The one update-check model of the application, shared by the tray icon (its badge), the tray menu's and
// the About page's update items: whether a check may start now and whether the last finished check found
// a newer release.
//
//   canCheckForUpdates   follows the updater's own flag from the moment the model exists
//   isUpdateAvailable    false at start; true when a check finds an update, false again when a later
//                        check finds none or fails; a cancelled check leaves it
//
// Each change is signalled once; writing the value it already has signals nothing. The updater's outcome
// callbacks may come from any thread: they are queued to the model's (GUI) thread and dropped once the
// model is gone. GUI thread only otherwise.
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

#include "Murla/Clients/LinkOpener/LinkOpener.h"
#include "Murla/Platform/Updater/Updater.h"

class CheckForUpdatesViewModel : public QObject {
  Q_OBJECT

 public:
  // windows: what a user's check shows (kept alive by the model); may be null.
  CheckForUpdatesViewModel(std::shared_ptr<Updater> updater, std::unique_ptr<UpdaterUserDriver> windows,
                           QObject* parent = nullptr);
  ~CheckForUpdatesViewModel() override;

  // The updater, for a check and the automatic-check switch.
  Updater& controller() const { return *updater_; }
  UpdaterUserDriver* windows() const { return windows_.get(); }
  bool canCheckForUpdates() const { return canCheckForUpdates_; }
  bool isUpdateAvailable() const { return isUpdateAvailable_; }

  // The receiver the updater reports to; callable from any thread.
  std::shared_ptr<UpdaterDelegate> updateObserver() const;

 Q_SIGNALS:
  void canCheckForUpdatesChanged(bool canCheck);
  void isUpdateAvailableChanged(bool available);

 private:
  class Observer;
  void setCanCheckForUpdates(bool value);
  void setUpdateAvailable(bool value);

  std::shared_ptr<Observer> observer_;
  std::shared_ptr<Updater> updater_;
  std::unique_ptr<UpdaterUserDriver> windows_;
  bool canCheckForUpdates_ = false;
  bool isUpdateAvailable_ = false;
};

// The application's one update-check model, as a dependency: `model` makes it on its first call and
// answers the same one after; unset, there is none (the tray menu and the About page then go without).
// GUI thread only.
struct UpdateCheckModelSource {
  std::function<CheckForUpdatesViewModel&()> model;

  // The live updater with its windows (links opened through `opener`), started when the model is made.
  // The model is deleted when the application is about to quit, so its windows close before the
  // application object.
  static UpdateCheckModelSource live(LinkOpener opener);
};
