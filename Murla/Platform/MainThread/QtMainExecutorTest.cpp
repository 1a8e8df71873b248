/*
 * Checks that QtMainExecutor runs posted jobs on the application's thread in posting order, and
 * that destroying it discards what is still queued. The tests themselves occupy the main thread,
 * so a posted job cannot run until they turn the event loop.
 */
#include "Murla/Platform/MainThread/QtMainExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <thread>
#include <vector>

namespace {

// Runs the event loop until done() holds; the timer is only a safety limit for a broken executor.
template <class Done>
bool runEventLoopUntil(Done done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  // Asked again because the loop also ends at the 5 s limit, with the condition still unmet.
  return done();
}

TEST(QtMainExecutorTest, RunsJobsFromOtherThreadsOnTheMainThreadInOrder) {
  QtMainExecutor executor;
  // Both vectors are filled by jobs on the main thread and read there, so they need no lock.
  std::vector<int> order;
  std::vector<bool> onMain;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      executor.post([&, i] {
        order.push_back(i);
        onMain.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      });
  });
  worker.join();
  ASSERT_TRUE(runEventLoopUntil([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_TRUE(onMain[i]);
  }
}

TEST(QtMainExecutorTest, JobsQueuedWhenTheExecutorGoesAwayAreDropped) {
  bool ran = false;
  {
    QtMainExecutor executor;
    executor.post([&] { ran = true; });
  }
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
