#pragma once
// Tests: collects every log line written while it lives (from any thread), with private data shown and
// debug lines included; restores the previous sink, level and privacy setting afterwards.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "MurlaCore/Logging/MurlaLog.h"

class CapturedLog {
 public:
  CapturedLog()
      : previousLevel_(Logging::minimumLevel()), previousPrivate_(Logging::privateDataEnabled()) {
    Logging::setMinimumLevel(LogLevel::debug);
    Logging::setPrivateDataEnabled(true);
    previousSink_ = Logging::setSink([this](const LogRecord& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    });
  }
  ~CapturedLog() {
    Logging::setSink(std::move(previousSink_));
    Logging::setMinimumLevel(previousLevel_);
    Logging::setPrivateDataEnabled(previousPrivate_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // How many lines read exactly `message`.
  int count(const std::string& message) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::ranges::count(records_, message, &LogRecord::message));
  }
  bool contains(const std::string& message) const { return count(message) > 0; }
  // How many lines contain `text`.
  int countContaining(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::ranges::count_if(
        records_, [&](const LogRecord& r) { return r.message.find(text) != std::string::npos; }));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  LogSink previousSink_;
  LogLevel previousLevel_;
  bool previousPrivate_;
};
