#pragma once
// Murla's update checker. It reads the update feed (UpdateFeed.h), compares the release it names with
// this build's version and tells whether a newer one exists. It never downloads or runs anything: a found
// update is shown as its version, its notes and a link to its page.
//
// Contract:
// - An Updater is used on the GUI thread only (it is a QObject of that thread); each check runs on a
//   thread of its own and its result comes back through the event loop. One check at a time.
// - Without a feed address (an empty Config::feedUrl) nothing is ever requested: canCheckForUpdates
//   stays false and a requested check aborts at once, saying so.
// - canCheckForUpdates is true while a feed is configured and no check runs; canCheckForUpdatesChanged
//   is emitted on every change.
// - checkForUpdates() is the user's check: its progress and outcome appear through the user driver
//   (checking, up to date, update found, error). Asked again during a check it raises the check's window
//   (a running background check becomes the user's). Cancelling it through the driver ends it silently:
//   no outcome is shown and the delegate hears nothing.
// - Automatic checks (off by default) run in the background, without windows: after start(), whenever
//   checkInterval has passed since the last finished check (at once when there was none), at launch as
//   while running. Their time comes from the injected Clock.
// - The automatic-check switch and the time of the last finished check are kept in UpdaterPreferences,
//   written when they change.
// - The delegate hears the outcome of every finished check, background ones included. Its callbacks may
//   arrive on any thread; a receiver must move to its own thread before touching its state.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Murla/Platform/Updater/BuildVersion.h"
#include "Murla/Platform/Updater/UpdateFeed.h"
#include "Murla/Platform/Updater/UpdaterPreferences.h"
#include "MurlaCore/Store/Clock.h"

// What the user sees of a user-initiated check. GUI thread only; every call replaces what was shown.
class UpdaterUserDriver {
 public:
  virtual ~UpdaterUserDriver() = default;
  // The check has begun; `cancel` ends it (safe to call once the check is over: then it does nothing).
  virtual void showCheckingForUpdates(std::function<void()> cancel) = 0;
  virtual void showUpdateFound(const UpdateItem& update, const std::string& currentVersion) = 0;
  virtual void showUpdateNotFound(const std::string& currentVersion) = 0;
  virtual void showUpdaterError(const std::string& message) = 0;
  // Brings what is shown to the front (a second request during a check).
  virtual void raiseWindow() = 0;
  // Takes away what is shown (after a cancel).
  virtual void dismissWindow() = 0;
};

// Outcomes of finished checks. May be called on any thread.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  virtual void didFindValidUpdate(const UpdateItem& update) = 0;
  virtual void didNotFindUpdate() = 0;
  virtual void didAbortWithError(const std::string& message) = 0;
};

class Updater : public QObject {
  Q_OBJECT

 public:
  struct Config {
    std::string feedUrl = defaultFeedUrl();
    std::string currentVersion{buildShortVersion};
    // Nothing: preferences live only in memory (no home folder).
    std::optional<std::filesystem::path> preferencesFile = UpdaterPreferences::defaultFile();
    Clock clock = Clock::live();
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::hours checkInterval{24};
  };

  // The feed this build was configured with (MURLA_UPDATE_FEED_URL); empty when none.
  static std::string defaultFeedUrl();
  static constexpr const char* noFeedMessage = "This build of Murla has no update feed, so it cannot check for updates.";

  explicit Updater(Config config, QObject* parent = nullptr);
  ~Updater() override;

  // Begins the automatic schedule. Before it, only a user's check runs.
  void start();

  bool canCheckForUpdates() const { return canCheck_; }
  void checkForUpdates();
  bool automaticallyChecksForUpdates() const { return preferences_.automaticallyChecksForUpdates; }
  void setAutomaticallyChecksForUpdates(bool automatic);
  std::optional<Clock::Date> lastUpdateCheckDate() const { return preferences_.lastUpdateCheckDate; }
  bool isChecking() const { return session_.has_value(); }

  // The delegate is kept alive by the updater while a check may report to it.
  void setDelegate(std::shared_ptr<UpdaterDelegate> delegate) { delegate_ = std::move(delegate); }
  // Not owned; nullptr: user-initiated checks show nothing.
  void setUserDriver(UpdaterUserDriver* driver) { driver_ = driver; }

 Q_SIGNALS:
  void canCheckForUpdatesChanged(bool canCheck);

 private:
  struct Session {
    std::uint64_t id = 0;
    bool userInitiated = false;
  };

  void beginCheck(bool userInitiated);
  void showChecking(std::uint64_t id);
  void cancelCheck(std::uint64_t id);
  void finishCheck(std::uint64_t id, std::expected<UpdateItem, UpdateFeedError> result);
  void reschedule();
  void checkIfDue();
  Clock::Date nextCheckDate(Clock::Date now) const;
  void setCanCheck(bool canCheck);
  void savePreferences() const;

  Config config_;
  UpdaterPreferences preferences_;
  std::shared_ptr<UpdaterDelegate> delegate_;
  UpdaterUserDriver* driver_ = nullptr;
  bool started_ = false;
  bool canCheck_ = false;
  std::optional<Session> session_;
  std::uint64_t nextSessionId_ = 1;
  std::jthread worker_;   // the running (or a cancelled, stopping) check
  std::jthread sleeper_;  // waits for the next automatic check
};
