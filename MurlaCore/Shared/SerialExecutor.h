#pragma once
// A serial executor: one worker thread that runs submitted jobs one at a time, in submission order
// (delayed jobs when their time has come). The state of a service object lives on its executor, so it
// needs no further locking.
//
// Thread-safety: every member may be called from any thread. run() from the executor's own thread runs
// the job inline instead of waiting for itself. Destruction runs the jobs already posted for immediate
// execution, drops delayed jobs that are not yet due, and joins the thread; it must not happen on the
// executor's own thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

class SerialExecutor {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SerialExecutor(std::string name);
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(std::function<void()> job);
  void postAfter(Clock::duration delay, std::function<void()> job);

  // Runs f on the executor and waits for its result (exceptions are passed on to the caller).
  template <class F>
  auto run(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (isCurrent()) return f();
    std::packaged_task<R()> task(std::forward<F>(f));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  // Whether the calling thread is this executor's worker.
  bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }
  const std::string& name() const { return name_; }

 private:
  void loop();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Jobs by due time; equal times keep submission order through the sequence number.
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> jobs_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};
