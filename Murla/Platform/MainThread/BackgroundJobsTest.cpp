#include "Murla/Platform/MainThread/BackgroundJobs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <future>
#include <latch>

namespace {

using namespace std::chrono_literals;

// A job that hands work to the GUI thread and waits for it ends while the quit waits for it, instead of
// holding up the quit until the limit.
TEST(BackgroundJobs, AJobThatNeedsTheGuiThreadEndsWhileTheQuitWaitsForIt) {
  std::atomic<bool> answered = false;
  runInBackground([&answered] {
    std::promise<void> done;
    auto doneOnGui = done.get_future();
    QMetaObject::invokeMethod(qApp, [&done] { done.set_value(); }, Qt::QueuedConnection);
    answered = doneOnGui.wait_for(10s) == std::future_status::ready;
  });
  EXPECT_TRUE(finishBackgroundJobs(20s));
  EXPECT_TRUE(answered);
}

// A job that does not end in time is reported, and waited for again later.
TEST(BackgroundJobs, AJobStillRunningAtTheLimitIsReported) {
  std::latch release(1);
  std::atomic<bool> ended = false;
  runInBackground([&] {
    release.wait();
    ended = true;
  });
  EXPECT_FALSE(finishBackgroundJobs(30ms));
  EXPECT_FALSE(ended);
  release.count_down();
  EXPECT_TRUE(finishBackgroundJobs(20s));
  EXPECT_TRUE(ended);
}

}  // namespace
