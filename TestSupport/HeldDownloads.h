#pragma once
// The downloads of a fake download service, held until the test decides them: a download reports its
// first progress, then waits until the test gives its outcome (finish) or the download is stopped. A fake
// service derives from it; `mutex` also guards the fake's own fields, and `changed` is notified whenever
// an outcome is given or a download ends.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

template <class Outcome>
struct HeldDownloads {
  std::mutex mutex;
  std::condition_variable_any changed;
  int downloadsRunning = 0;
  int mostAtOnce = 0;  // the most downloads that were running at one time
  bool downloadEnded = false;

  // Ends the download of key (now, or as soon as it starts) with outcome.
  void finish(const std::string& key, Outcome outcome) {
    std::lock_guard lock(mutex);
    outcomes_.insert_or_assign(key, std::move(outcome));
    changed.notify_all();
  }

 protected:
  // The body of a fake download of key: counts it running, calls `report` (outside the lock), then waits
  // for key's outcome. Answers it, or nothing when stop fired first, with `lock` holding `mutex`.
  std::optional<Outcome> hold(std::unique_lock<std::mutex>& lock, const std::string& key, std::stop_token stop,
                              const std::function<void()>& report) {
    {
      std::lock_guard start(mutex);
      mostAtOnce = std::max(mostAtOnce, ++downloadsRunning);
    }
    report();
    lock = std::unique_lock(mutex);
    const bool finished = changed.wait(lock, stop, [&] { return outcomes_.contains(key); });
    --downloadsRunning;
    downloadEnded = true;
    changed.notify_all();
    if (!finished) return std::nullopt;
    return outcomes_.extract(key).mapped();
  }

 private:
  std::map<std::string, Outcome> outcomes_;  // given by finish, taken by the download
};
