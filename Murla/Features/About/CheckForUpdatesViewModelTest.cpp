/*
 * Runs the view model with a real updater against a fake feed, and follows a result from the
 * updater through the observer to the model and the menu item. Reports arrive through the event
 * loop, so the tests wait for the model's state instead of reading it straight after a check. The
 * second test calls the observer from other threads, before and after the model is destroyed.
 */
#include "Murla/Features/About/CheckForUpdatesViewModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

#include "Murla/Features/About/CheckForUpdatesView.h"
#include "TestSupport/FakeUpdateFeed.h"
#include "TestSupport/TestClock.h"

namespace {

// An empty address makes an updater that cannot check. The running version is fixed at 1.0, so a
// feed answering 2.0 is an update and one answering 1.0 is not.
std::shared_ptr<Updater> makeUpdater(std::string feedUrl, const TestClock& clock) {
  Updater::Config config;
  config.feedUrl = std::move(feedUrl);
  config.currentVersion = "1.0";
  config.preferencesFile = std::nullopt;
  config.clock = clock.record();
  return std::make_shared<Updater>(config);
}

// Keeps the event loop running while it waits, and returns false if the check is still going after
// 20 seconds.
bool finished(const Updater& updater) {
  return QTest::qWaitFor([&] { return !updater.isChecking(); }, 20'000);
}

TEST(CheckForUpdatesViewModel, MenuItemFollowsTheUpdater) {
  TestClock clock;
  {
    auto noFeed = makeUpdater("", clock);
    CheckForUpdatesViewModel model(noFeed, nullptr);
    CheckForUpdatesView item(model);
    EXPECT_FALSE(model.canCheckForUpdates());
    EXPECT_FALSE(item.isEnabled()) << "disabled until the updater allows a check";
    EXPECT_EQ(item.text(), QString("Check for Updates\u2026"));
  }

  FakeUpdateFeed feed;
  auto updater = makeUpdater(feed.feedUrl(), clock);
  CheckForUpdatesViewModel model(updater, nullptr);
  CheckForUpdatesView item(model);
  QSignalSpy badge(&model, &CheckForUpdatesViewModel::isUpdateAvailableChanged);
  EXPECT_TRUE(item.isEnabled());

  struct Step {
    const char* name;
    int status;
    std::string body;
    bool available;
    int badgeSignals;  // in total so far
  };
  const std::string newer = R"({"version":"2.0","url":"https://murla.example/"})";
  const std::string same = R"({"version":"1.0","url":"https://murla.example/"})";
  // The signal total grows only when the flag flips: true, true, false, false, true, false gives
  // 1, 1, 2, 2, 3, 4. The failed step follows a found update, so that clearing the flag is
  // visible.
  for (const auto& [name, status, body, available, badgeSignals] : {
           Step{"found", 200, newer, true, 1},
           Step{"found again: no change to signal", 200, newer, true, 1},
           Step{"none", 200, same, false, 2},
           Step{"none again", 200, same, false, 2},
           Step{"found", 200, newer, true, 3},
           Step{"failed", 500, "", false, 4},
       }) {
    SCOPED_TRACE(name);
    feed.setReply(status, body);
    const auto requestsBefore = feed.requests().size();
    item.trigger();  // in both states the item starts a check
    EXPECT_FALSE(item.isEnabled()) << "one check at a time";
    ASSERT_TRUE(finished(*updater));
    // The updater can finish before its queued report reaches the model, hence this second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isUpdateAvailable() == available; }, 20'000));
    // In a repeated step the flag already has the expected value and the wait returns at once.
    // Pending events are handled here so that a needless signal would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(feed.requests().size(), requestsBefore + 1);
    EXPECT_EQ(item.text(), available ? QString("Update Available\u2026") : QString("Check for Updates\u2026"));
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(badge.size(), badgeSignals);
  }
}

TEST(CheckForUpdatesViewModel, ReportsFromOtherThreadsLandOnTheModelsThreadWhileItLives) {
  TestClock clock;
  auto updater = makeUpdater("", clock);
  auto model = std::make_unique<CheckForUpdatesViewModel>(updater, nullptr);
  QThread* seenOn = nullptr;
  QObject::connect(model.get(), &CheckForUpdatesViewModel::isUpdateAvailableChanged, model.get(),
                   [&] { seenOn = QThread::currentThread(); });
  const auto observer = model->updateObserver();
  // After the join the report has been posted, but this thread has not run its event loop yet, so
  // the flag must still be false.
  std::thread([&] { observer->didFindValidUpdate(UpdateItem{"2.0", "https://murla.example/", ""}); }).join();
  EXPECT_FALSE(model->isUpdateAvailable()) << "queued, not written from the other thread";
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->isUpdateAvailable(); }, 5'000));
  EXPECT_EQ(seenOn, QThread::currentThread());

  std::thread([&] { observer->didAbortWithError("x"); }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isUpdateAvailable(); }, 5'000));

  // Reports posted just before the model goes, and after, reach nothing.
  std::thread([&] { observer->didFindValidUpdate(UpdateItem{}); }).join();
  // Destroying the model discards the report queued for it and detaches the observer, so the next
  // call finds no model and posts nothing.
  model.reset();
  std::thread([&] { observer->didFindValidUpdate(UpdateItem{}); }).join();
  QCoreApplication::processEvents();
  // The two owners are the local variable here and the updater; the model's own share went with
  // it.
  EXPECT_EQ(observer.use_count(), 2) << "the updater still holds it; nothing else does";
}

}  // namespace
