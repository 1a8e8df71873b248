/*
 * Checks followOnGuiThread with changes made on another thread: a burst of changes must fold into
 * very few callbacks on the GUI thread, and a queued callback must do nothing once its receiver is
 * gone. Both tests join the writing thread before they run the event loop, so the call is still
 * queued at that point.
 */
#include "Murla/Platform/MainThread/GuiThreadRelay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTest>
#include <memory>
#include <thread>

namespace {

SharedKey<int> counterKey() { return SharedKey<int>{.name = "relayTestCounter"}; }

TEST(GuiThreadRelay, ChangesOnOtherThreadsArriveFoldedOnTheGuiThread) {
  SharedRegistry::Scope scope;
  Shared<int> counter(counterKey());
  QObject receiver;
  int calls = 0;
  bool onGuiThread = true;
  int seen = -1;
  Subscription subscription = followOnGuiThread(counter, &receiver, [&] {
    ++calls;
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    seen = counter.get();
  });
  std::thread writer([&] {
    for (int i = 1; i <= 200; ++i) counter.set(i);
  });
  writer.join();
  // The callback reads the counter itself, so a single folded call is enough to see the last
  // value, 200.
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen == 200; }, 5000));
  EXPECT_TRUE(onGuiThread);
  EXPECT_LE(calls, 2) << "200 changes queued before the loop ran are one redraw";
}

TEST(GuiThreadRelay, ACallQueuedForAReceiverDestroyedMeanwhileDoesNothing) {
  SharedRegistry::Scope scope;
  Shared<int> counter(counterKey());
  int calls = 0;
  auto receiver = std::make_unique<QObject>();
  Subscription subscription = followOnGuiThread(counter, receiver.get(), [&] { ++calls; });
  std::thread([&] { counter.set(1); }).join();
  receiver.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(calls, 0);
  subscription.cancel();
  counter.set(2);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

}  // namespace
