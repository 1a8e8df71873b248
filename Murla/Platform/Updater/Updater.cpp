/*
 * Checks the update feed on request or on a schedule and reports the outcome to a driver and a
 * delegate. One session at a time stands for a running check: beginCheck fetches on a worker
 * thread, and finishCheck takes the result back on this object's thread through a queued call.
 * Between checks a sleeper thread waits for the next due date. State is changed only on the
 * object's thread; the two threads work on copies and post back.
 */
#include "Murla/Platform/Updater/Updater.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

#include "Murla/Platform/Http/HttpUrl.h"
#include "MurlaCore/Logging/MurlaLog.h"

std::string Updater::defaultFeedUrl() { return MURLA_UPDATE_FEED_URL; }

Updater::Updater(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {
  if (config_.preferencesFile) preferences_ = UpdaterPreferences::load(*config_.preferencesFile);
  canCheck_ = !config_.feedUrl.empty();
}

Updater::~Updater() {
  // Stop both threads before anything they post to can go.
  sleeper_ = {};
  // Assigning an empty jthread requests a stop and joins, so afterwards neither thread can post to
  // this object.
  worker_ = {};
}

void Updater::start() {
  if (started_) return;
  started_ = true;
  reschedule();
}

void Updater::checkForUpdates() {
  if (config_.feedUrl.empty()) {
    MurlaLog::app().notice("Update check requested, but this build has no update feed");
    if (driver_) driver_->showUpdaterError(noFeedMessage);
    if (auto delegate = delegate_) delegate->didAbortWithError(noFeedMessage);
    return;
  }
  if (session_) {
    if (session_->userInitiated) {
      if (driver_) driver_->raiseWindow();
    } else {
      // A scheduled check is already running: the user takes it over instead of starting a second
      // one, and finishCheck will then show its result in the driver.
      session_->userInitiated = true;
      showChecking(session_->id);
    }
    return;
  }
  beginCheck(true);
}

void Updater::setAutomaticallyChecksForUpdates(bool automatic) {
  if (preferences_.automaticallyChecksForUpdates == automatic) return;
  preferences_.automaticallyChecksForUpdates = automatic;
  savePreferences();
  reschedule();
}

void Updater::beginCheck(bool userInitiated) {
  // Each check gets a new id, by which late results and late cancel clicks are told from the
  // current session.
  const std::uint64_t id = nextSessionId_++;
  session_ = Session{id, userInitiated};
  setCanCheck(false);
  if (userInitiated) showChecking(id);
  MurlaLog::app().info("Checking for updates at %{public}s", HttpUrl::forLog(config_.feedUrl));
  // Replacing worker_ stops and joins the previous thread first. The address and timeout are
  // copied, so the thread does not read config_.
  worker_ = std::jthread([this, id, url = config_.feedUrl, timeout = config_.requestTimeout](std::stop_token stop) {
    auto result = fetchUpdateFeed(url, timeout, stop);
    if (stop.stop_requested()) return;  // cancelled: reports nothing
    QMetaObject::invokeMethod(
        this, [this, id, result = std::move(result)]() mutable { finishCheck(id, std::move(result)); },
        Qt::QueuedConnection);
  });
}

void Updater::showChecking(std::uint64_t id) {
  if (!driver_) return;
  // The driver may keep this callback longer than the updater lives; the QPointer turns it into a
  // no-op then.
  driver_->showCheckingForUpdates([this, guard = QPointer<Updater>(this), id] {
    if (guard) cancelCheck(id);
  });
}

void Updater::cancelCheck(std::uint64_t id) {
  if (!session_ || session_->id != id) return;
  MurlaLog::app().info("Update check cancelled");
  // Requests the stop without waiting for the thread. A result already queued is dropped by
  // finishCheck, since the session is gone.
  worker_.request_stop();
  session_.reset();
  if (driver_) driver_->dismissWindow();
  setCanCheck(true);
  reschedule();
}

void Updater::finishCheck(std::uint64_t id, std::expected<UpdateItem, UpdateFeedError> result) {
  if (!session_ || session_->id != id) return;
  const bool userInitiated = session_->userInitiated;
  // Cleared before anyone is told, so a driver or delegate that asks for another check gets a new
  // one.
  session_.reset();

  std::optional<UpdateItem> found;
  std::optional<std::string> error;
  if (!result) {
    error = result.error().message;
  } else {
    const auto current = SoftwareVersion::parse(config_.currentVersion);
    if (!current) {
      // The feed's version can be dereferenced unchecked because decodeUpdateFeed refuses one that
      // does not parse. An equal or older version leaves found empty, which means up to date.
      error = "The version of this build is unknown, so it cannot be compared with " + result->version + ".";
    } else if (*SoftwareVersion::parse(result->version) > *current) {
      found = *result;
    }
  }
  if (error) {
    MurlaLog::app().error("Update check failed: %{public}s", *error);
  } else {
    MurlaLog::app().notice("Update check finished: %{public}s", found ? "version " + found->version + " available"
                                                                      : std::string("up to date"));
  }

  // Recorded for failed checks too. Otherwise an overdue check that fails would be due again at
  // once and repeat without a pause.
  preferences_.lastUpdateCheckDate = config_.clock.now();
  savePreferences();
  setCanCheck(true);

  // Scheduled checks stay silent towards the driver, even on errors; the delegate below hears of
  // both kinds.
  if (userInitiated && driver_) {
    if (error) driver_->showUpdaterError(*error);
    else if (found) driver_->showUpdateFound(*found, config_.currentVersion);
    else driver_->showUpdateNotFound(config_.currentVersion);
  }
  if (auto delegate = delegate_) {
    if (error) delegate->didAbortWithError(*error);
    else if (found) delegate->didFindValidUpdate(*found);
    else delegate->didNotFindUpdate();
  }
  reschedule();
}

void Updater::reschedule() {
  // Ends the old wait before any new one, so at most one sleeper exists. This also runs when
  // checks were just switched off.
  sleeper_ = {};
  if (!started_ || config_.feedUrl.empty() || !preferences_.automaticallyChecksForUpdates || session_) return;
  const auto now = config_.clock.now();
  const auto due = nextCheckDate(now);
  if (due <= now) {
    // Queued rather than called directly, so the caller finishes its own work before a check
    // begins.
    QMetaObject::invokeMethod(this, [this] { checkIfDue(); }, Qt::QueuedConnection);
    return;
  }
  sleeper_ = std::jthread([this, wait = due - now, clock = config_.clock](std::stop_token stop) {
    // Posts only if the sleep reports success, not when it was ended by a stop.
    if (clock.sleep(wait, stop)) QMetaObject::invokeMethod(this, [this] { checkIfDue(); }, Qt::QueuedConnection);
  });
}

void Updater::checkIfDue() {
  // Repeats the conditions of reschedule, because the setting or session may have changed while
  // this call was queued.
  if (!started_ || config_.feedUrl.empty() || !preferences_.automaticallyChecksForUpdates || session_) return;
  const auto now = config_.clock.now();
  // A check finished in the meantime may have moved the due date; wait again in that case.
  if (nextCheckDate(now) > now) {
    reschedule();
    return;
  }
  beginCheck(false);
}

Clock::Date Updater::nextCheckDate(Clock::Date now) const {
  // Without a recorded check the next one is due now. With a 24-hour interval, a check 30 hours
  // ago gives a date 6 hours past, so it is due as well.
  if (!preferences_.lastUpdateCheckDate) return now;
  // A last check dated in the future (the clock was set back) counts from now.
  return std::min(*preferences_.lastUpdateCheckDate, now) + config_.checkInterval;
}

void Updater::setCanCheck(bool canCheck) {
  // Without a feed address the answer stays false, whatever the callers pass. The signal goes out
  // only on a real change.
  if (config_.feedUrl.empty()) canCheck = false;
  if (canCheck_ == canCheck) return;
  canCheck_ = canCheck;
  Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void Updater::savePreferences() const {
  if (!config_.preferencesFile) return;
  // A failed save is only logged; the values in memory stay in force for this run.
  if (auto saved = preferences_.save(*config_.preferencesFile); !saved)
    MurlaLog::app().error("Could not save the update preferences to %{public}s: %{public}s",
                          config_.preferencesFile->string(), saved.error().message());
}
