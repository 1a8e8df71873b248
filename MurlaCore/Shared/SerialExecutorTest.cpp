/*
 * Exercises the executor through its public calls: order and non-overlap of posted jobs, run from
 * outside and from within a job, delayed against immediate jobs, and destruction. Plain vectors
 * filled by jobs are read only after the destructor has joined the worker or a promise has been
 * set.
 */
#include "MurlaCore/Shared/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(SerialExecutor, RunsJobsOneAtATimeInSubmissionOrder) {
  std::vector<int> order;
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  {
    SerialExecutor executor("test");
    for (int i = 0; i < 200; ++i) {
      executor.post([&, i] {
        // A nonzero previous count means another job was still between its add and its subtract.
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        running.fetch_sub(1);
      });
    }
  }  // the destructor runs what was posted
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
}

TEST(SerialExecutor, RunWaitsForTheResultAndRunsInlineOnItsOwnThread) {
  SerialExecutor executor("test");
  EXPECT_FALSE(executor.isCurrent());
  EXPECT_EQ(executor.run([] { return 42; }), 42);
  // A synchronous call made from a job would wait for itself; it runs inline instead.
  EXPECT_EQ(executor.run([&] { return executor.isCurrent() && executor.run([] { return 7; }) == 7; }), true);
  // The packaged task stores the exception in its future, and get() rethrows it on the test's
  // thread.
  EXPECT_THROW(executor.run([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(SerialExecutor, DelayedJobsRunInDueOrderAndImmediateOnesGoFirst) {
  SerialExecutor executor("test");
  std::vector<std::string> order;
  std::promise<void> done;
  // Submitted first but due last, so only ordering by due time puts "early" ahead of it; being
  // last, it also ends the wait.
  executor.postAfter(30ms, [&] {
    order.push_back("late");
    done.set_value();
  });
  executor.postAfter(10ms, [&] { order.push_back("early"); });
  executor.post([&] { order.push_back("now"); });
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "late"}));
}

TEST(SerialExecutor, DestructionDropsDelayedJobsThatAreNotDue) {
  std::atomic<bool> ran = false;
  {
    SerialExecutor executor("test");
    // If destruction waited for this job, the join would block for the hour.
    executor.postAfter(1h, [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
}

}  // namespace
