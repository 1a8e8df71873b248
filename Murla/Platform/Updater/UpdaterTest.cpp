/*
 * Drives a real Updater against a fake feed server and a hand-moved clock, and compares what the
 * user and the delegate were told with the expected event lines. A Rig ties these together, with
 * one Recorder playing both listeners. Results come back through the event loop, so a test starts
 * a check, spins the loop until a condition holds and then reads the Recorder. The preferences are
 * tested through the updater across a restart, and directly with damaged files.
 */
#include "Murla/Platform/Updater/Updater.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "TestSupport/FakeUpdateFeed.h"
#include "TestSupport/LoopbackPort.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestFiles.h"

using namespace std::chrono_literals;

namespace {

// What the user and the delegate were told, as one line per event.
struct Recorder : UpdaterUserDriver, UpdaterDelegate {
  std::vector<std::string> shown;     // user driver
  std::vector<std::string> outcomes;  // delegate
  // Kept after the check is over, so that a test can also call it late.
  std::function<void()> cancel;

  void showCheckingForUpdates(std::function<void()> c) override {
    cancel = std::move(c);
    shown.push_back("checking");
  }
  void showUpdateFound(const UpdateItem& update, const std::string& current) override {
    shown.push_back("found " + update.version + " over " + current);
  }
  void showUpdateNotFound(const std::string& current) override { shown.push_back("up to date " + current); }
  void showUpdaterError(const std::string& message) override { shown.push_back("error " + message); }
  void raiseWindow() override { shown.push_back("raise"); }
  void dismissWindow() override { shown.push_back("dismiss"); }

  void didFindValidUpdate(const UpdateItem& update) override { outcomes.push_back("found " + update.version); }
  void didNotFindUpdate() override { outcomes.push_back("none"); }
  void didAbortWithError(const std::string&) override { outcomes.push_back("abort"); }
};

// One updater with its listeners and clock. By default it has no preferences file, so its state
// lives in memory and cannot leak from one test into the next.
struct Rig {
  explicit Rig(std::string feedUrl, std::string currentVersion = "1.4.2",
               std::optional<std::filesystem::path> preferences = std::nullopt)
      : recorder(std::make_shared<Recorder>()) {
    Updater::Config config;
    config.feedUrl = std::move(feedUrl);
    config.currentVersion = std::move(currentVersion);
    config.preferencesFile = std::move(preferences);
    config.clock = clock.record();
    config.requestTimeout = 10s;
    updater = std::make_unique<Updater>(config);
    updater->setDelegate(recorder);
    updater->setUserDriver(recorder.get());
  }
  bool waitUntilIdle() {
    // qWaitFor runs the event loop while it waits; a plain sleep would block the delivery of the
    // result. The 20 s is a ceiling above the 10 s request timeout, not a delay.
    return QTest::qWaitFor([&] { return !updater->isChecking(); }, 20'000);
  }

  TestClock clock;
  std::shared_ptr<Recorder> recorder;
  // Declared last so that it is destroyed first: the updater holds a plain pointer to the recorder
  // as its driver, and uses the clock.
  std::unique_ptr<Updater> updater;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Updater, UserCheckShowsTheFeedsOutcome) {
  FakeUpdateFeed feed;
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* shown;    // start of what the user sees
    const char* outcome;  // the delegate's callback
  };
  const std::string release = R"({"version":"%","url":"https://murla.example/r","notes":"- new"})";
  // Works on a copy, so the % placeholder stays in the template for the next case.
  auto withVersion = [&](const std::string& v) { return std::string(release).replace(release.find('%'), 1, v); };
  for (const auto& [name, status, body, shown, outcome] : {
           Case{"newer", 200, withVersion("1.10.0"), "found 1.10.0 over 1.4.2", "found 1.10.0"},
           Case{"equal", 200, withVersion("1.4.2.0"), "up to date 1.4.2", "none"},
           Case{"older", 200, withVersion("1.4.1"), "up to date 1.4.2", "none"},
           Case{"not found", 404, "nope", "error The update server answered with status 404", "abort"},
           Case{"server error", 503, withVersion("9"), "error The update server answered with status 503", "abort"},
           Case{"too large", 200, std::string(2 * 1024 * 1024, ' ') + withVersion("9"), "error The update feed is larger",
                "abort"},
           Case{"not JSON", 200, "<html>", "error The update feed is not valid", "abort"},
           Case{"not an object", 200, "[1]", "error The update feed is not valid", "abort"},
           Case{"bad version", 200, R"({"version":"v2","url":"https://murla.example/"})",
                "error The update feed is not valid: \"v2\"", "abort"},
           Case{"no url", 200, R"({"version":"2"})", "error The update feed is not valid", "abort"},
           Case{"file url", 200, R"({"version":"2","url":"file:///etc/passwd"})",
                "error The update feed is not valid: the release's address", "abort"},
           Case{"notes not text", 200, R"({"version":"2","url":"https://a.example/","notes":5})",
                "error The update feed is not valid", "abort"},
       }) {
    SCOPED_TRACE(name);
    feed.setReply(status, body);
    // A new rig for each case starts with empty event lists, while the feed and its request log
    // are shared by all of them.
    Rig rig(feed.feedUrl());
    rig.updater->checkForUpdates();
    // Holds even if the server has already answered, because the event loop has not run since the
    // check began.
    EXPECT_FALSE(rig.updater->canCheckForUpdates()) << "one check at a time";
    ASSERT_TRUE(rig.waitUntilIdle());
    // Asserted rather than expected, as the lines below index both entries.
    ASSERT_EQ(rig.recorder->shown.size(), 2u);
    EXPECT_EQ(rig.recorder->shown[0], "checking");
    EXPECT_TRUE(rig.recorder->shown[1].starts_with(shown)) << rig.recorder->shown[1];
    EXPECT_EQ(rig.recorder->outcomes, std::vector<std::string>{outcome});
    EXPECT_TRUE(rig.updater->canCheckForUpdates());
  }
  // One request for each of the 12 cases, so this number changes with the table. It also shows
  // that the release's page is not fetched when an update is found.
  EXPECT_EQ(feed.requests(), std::vector<std::string>(12, "GET /feed.json")) << "the feed and nothing else";
}

TEST(Updater, UnreachableServerAndUnknownOwnVersionFail) {
  Rig refused("http://127.0.0.1:" + std::to_string(portWithNoListener()) + "/feed.json");
  refused.updater->checkForUpdates();
  ASSERT_TRUE(refused.waitUntilIdle());
  EXPECT_TRUE(contains(refused.recorder->shown.back(), "could not be reached")) << refused.recorder->shown.back();
  EXPECT_EQ(refused.recorder->outcomes, std::vector<std::string>{"abort"});

  FakeUpdateFeed feed;
  feed.setRelease("2.0");
  // The feed offers a good release here, so the abort can come only from the empty version of this
  // build.
  Rig unknown(feed.feedUrl(), "");
  unknown.updater->checkForUpdates();
  ASSERT_TRUE(unknown.waitUntilIdle());
  EXPECT_TRUE(contains(unknown.recorder->shown.back(), "version of this build is unknown"));
  EXPECT_EQ(unknown.recorder->outcomes, std::vector<std::string>{"abort"});
}

TEST(Updater, CancelDuringAHeldReplyReportsNothing) {
  FakeUpdateFeed feed;
  feed.setRelease("9.0");
  feed.holdReplies();
  Rig rig(feed.feedUrl());
  // Attached before the check starts, so that it catches the change to false as well as the one
  // back to true.
  QSignalSpy canCheck(rig.updater.get(), &Updater::canCheckForUpdatesChanged);
  rig.updater->checkForUpdates();
  // From here the request is known to be at the server, so the second request and the cancel both
  // land in the middle of a check.
  feed.waitUntilHeld();
  rig.updater->checkForUpdates();  // a second request only raises the window
  EXPECT_EQ(rig.recorder->shown, (std::vector<std::string>{"checking", "raise"}));

  rig.recorder->cancel();
  // Checked without running the event loop: the cancel must end the check within the call itself,
  // not when the worker stops.
  EXPECT_FALSE(rig.updater->isChecking());
  EXPECT_TRUE(rig.updater->canCheckForUpdates());
  // Lets the reply go out after the cancel and then runs the loop, giving a late result its chance
  // to show up wrongly.
  feed.releaseReplies();
  QTest::qWait(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.recorder->shown, (std::vector<std::string>{"checking", "raise", "dismiss"}));
  EXPECT_TRUE(rig.recorder->outcomes.empty());
  EXPECT_FALSE(rig.updater->lastUpdateCheckDate()) << "a cancelled check is no check";
  // Two changes in all: the second request and the raised window emit none.
  ASSERT_EQ(canCheck.size(), 2);
  EXPECT_EQ(canCheck[0][0].toBool(), false);
  EXPECT_EQ(canCheck[1][0].toBool(), true);
  rig.recorder->cancel();  // late: nothing
  EXPECT_EQ(rig.recorder->shown.size(), 3u);
}

TEST(Updater, WithoutAFeedNothingIsRequestedAndACheckAbortsSayingSo) {
  Rig rig("");
  rig.updater->start();
  EXPECT_FALSE(rig.updater->canCheckForUpdates());
  rig.updater->setAutomaticallyChecksForUpdates(true);
  // With the switch on and no earlier check, a check would be due at once. The single error and
  // single abort below belong to the user's request, so the schedule added nothing.
  rig.clock.advance(72h);
  rig.updater->checkForUpdates();
  EXPECT_EQ(rig.recorder->shown, std::vector<std::string>{std::string("error ") + Updater::noFeedMessage});
  EXPECT_EQ(rig.recorder->outcomes, std::vector<std::string>{"abort"});
  EXPECT_FALSE(rig.updater->canCheckForUpdates());
}

// Waits until the updater sleeps towards its next automatic check.
bool waitForSleeper(TestClock& clock) {
  // Call this before advancing the clock, so that the step counts against a wait already pending.
  return QTest::qWaitFor([&] { return clock.pendingSleepers() == 1; }, 20'000);
}

TEST(Updater, AutomaticChecksFollowTheClockAndSurviveARestart) {
  // Must come before defaultFile, which reads the environment at the time of the call.
  TemporaryHome home;
  const auto preferences = *UpdaterPreferences::defaultFile();
  EXPECT_EQ(preferences, home.home() / ".config/com.quarlen.murla/updater.json");
  FakeUpdateFeed feed;
  feed.setRelease("2.0");
  // Counts over both rigs below, since they share the feed: 1 check at once, 2 daily ones, then
  // those after the restart.
  auto requests = [&] { return feed.requests().size(); };
  {
    Rig rig(feed.feedUrl(), "1.0", preferences);
    rig.updater->start();
    rig.clock.advance(48h);
    QTest::qWait(1);
    EXPECT_EQ(requests(), 0u) << "off by default: no request";
    EXPECT_EQ(rig.clock.pendingSleepers(), 0u);

    rig.updater->setAutomaticallyChecksForUpdates(true);  // never checked: due at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.updater->lastUpdateCheckDate().has_value(); }, 20'000));
    EXPECT_EQ(requests(), 1u);
    // Exact equality works because the test clock stands still between advances.
    EXPECT_EQ(*rig.updater->lastUpdateCheckDate(), rig.clock.now());
    EXPECT_EQ(rig.recorder->shown, std::vector<std::string>{}) << "a background check opens no window";
    EXPECT_EQ(rig.recorder->outcomes, std::vector<std::string>{"found 2.0"});

    // On day 1, 23 h after the last check the count is still 1, and one hour more completes the 24
    // h interval and makes it 2. Day 2 goes from 2 to 3 the same way.
    for (int day = 1; day <= 2; ++day) {
      ASSERT_TRUE(waitForSleeper(rig.clock));
      rig.clock.advance(23h);
      QTest::qWait(1);
      EXPECT_EQ(requests(), size_t(day));
      rig.clock.advance(1h);
      // The server counts a request before its result is back, so the test also waits for the
      // check to finish and set the date for the next interval.
      ASSERT_TRUE(QTest::qWaitFor([&] { return requests() == size_t(day) + 1 && !rig.updater->isChecking(); }, 20'000));
    }
    EXPECT_TRUE(TestFiles::readText(preferences).find("\"automaticallyChecksForUpdates\":true") != std::string::npos);
  }
  {
    // A restart 12 h later: the last check is remembered, so the next comes 12 h on.
    Rig rig(feed.feedUrl(), "1.0", preferences);
    ASSERT_TRUE(rig.updater->lastUpdateCheckDate());
    // The new rig has a clock of its own, so it is set to continue the first one's timeline. Of
    // the 24 h interval 12 h are left.
    rig.clock.setNow(*rig.updater->lastUpdateCheckDate() + 12h);
    EXPECT_TRUE(rig.updater->automaticallyChecksForUpdates());
    ASSERT_TRUE(rig.updater->lastUpdateCheckDate());
    rig.updater->start();
    ASSERT_TRUE(waitForSleeper(rig.clock));
    EXPECT_EQ(requests(), 3u);
    rig.clock.advance(12h);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests() == 4u; }, 20'000));

    // A user's request during a background check takes it over and shows it.
    feed.holdReplies();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.updater->isChecking(); }, 20'000));
    ASSERT_TRUE(waitForSleeper(rig.clock));
    rig.clock.advance(24h);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.isHolding(); }, 20'000));
    rig.updater->checkForUpdates();
    // The list was empty until now, so the background checks before this request showed nothing.
    EXPECT_EQ(rig.recorder->shown, std::vector<std::string>{"checking"});
    feed.releaseReplies();
    ASSERT_TRUE(rig.waitUntilIdle());
    EXPECT_EQ(rig.recorder->shown.back(), "found 2.0 over 1.0");
  }
}

TEST(Updater, UnreadablePreferencesReadAsDefaults) {
  TemporaryHome home;
  const auto file = *UpdaterPreferences::defaultFile();
  // In turn: cut-off JSON, an array, a switch of the wrong type, a date of the wrong type beside a
  // good switch, and an empty file.
  for (const char* text : {"{", "[]", R"({"automaticallyChecksForUpdates":"yes"})",
                           R"({"automaticallyChecksForUpdates":true,"lastUpdateCheckDate":"x"})", ""}) {
    TestFiles::writeText(file, text);
    EXPECT_EQ(UpdaterPreferences::load(file), UpdaterPreferences{}) << text;
  }
  std::filesystem::remove(file);
  // Here the path exists but cannot be read as a file, unlike a missing one.
  std::filesystem::create_directories(file);  // a folder where the file should be
  EXPECT_EQ(UpdaterPreferences::load(file), UpdaterPreferences{});

  std::filesystem::remove(file);
  // A whole number of seconds survives the trip through a JSON double exactly. Counted from 2001
  // it is stored as 1,800,000,000 - 978,307,200 = 821,692,800.
  UpdaterPreferences saved{true, Clock::Date(std::chrono::seconds(1'800'000'000))};
  ASSERT_TRUE(saved.save(file));
  EXPECT_EQ(UpdaterPreferences::load(file), saved);
}

}  // namespace
