/*
 * Hands jobs to Qt's global thread pool and drains that pool by alternating short waits with event
 * processing.
 */
#include "Murla/Platform/MainThread/BackgroundJobs.h"

#include <QCoreApplication>
#include <QThreadPool>

void runInBackground(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

bool finishBackgroundJobs(std::chrono::milliseconds limit) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  constexpr int slice = 5;  // milliseconds
  // The deadline is checked only after a failed wait, so even a zero limit gets one 5 ms wait.
  while (!pool->waitForDone(slice)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, slice);
  }
  return true;
}
