#include "MurlaCore/Shared/SerialExecutor.h"

#include <pthread.h>

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)) {
  worker_ = std::thread([this] { loop(); });
}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SerialExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Immediate jobs share one due time so that they keep submission order among themselves.
    jobs_.emplace(std::pair{Clock::time_point::min(), sequence_++}, std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::postAfter(Clock::duration delay, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace(std::pair{Clock::now() + delay, sequence_++}, std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::loop() {
  // Thread names are limited to 15 characters; they show in debuggers and `top -H`.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      wake_.wait(lock);
      continue;
    }
    auto first = jobs_.begin();
    const auto due = first->first.first;
    if (due != Clock::time_point::min()) {
      if (stopping_) return;  // only delayed jobs are left: they are dropped
      if (due > Clock::now()) {
        wake_.wait_until(lock, due);
        continue;
      }
    }
    auto job = std::move(first->second);
    jobs_.erase(first);
    lock.unlock();
    job();
    job = nullptr;  // release captures outside the lock
    lock.lock();
  }
}
