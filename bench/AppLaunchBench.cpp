// The application as the user starts it: the time from starting the program until it is ready (the
// hotkey handler is installed; the indicator window, the tray icon and the settings window come after
// it), with its resident and proportional memory at that moment, also against the least Qt Widgets program
// that shows a window (its first paint after being mapped), and what it costs while it waits for the
// hotkey (CPU share and resident memory). Each run has a home folder of its own with fresh settings.
// Needs the desktop (an X display, PulseAudio and the session bus), like the application itself; what a
// user's session has besides (a system bus, a runtime folder) the benchmark brings itself.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QRegularExpression>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport/PrivateBus.h"
#include "TestSupport/RunningApp.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TemporaryHome.h"
#include "bench/BenchQuick.h"

using namespace std::chrono_literals;

namespace {

// The log at its everyday level, as a user runs it (and so that nothing waits on a full pipe while idle).
const QStringList quietLog{"MURLA_LOG_LEVEL=info"};

// What a user's desktop session has and the test desktop leaves out: a system bus, which the application
// connects to (to hear the machine wake up, and to hold sleep off while recording), and a runtime folder
// (XDG_RUNTIME_DIR). Set in this process's environment while it lives, so that every program started
// here, the reference too, has them.
class UserSession {
 public:
  UserSession() {
    for (const char* name : {"DBUS_SYSTEM_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address().toStdString().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);  // made for the owner only, as a session's is
  }
  ~UserSession() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  bool ready() const { return systemBus_.isRunning(); }

 private:
  PrivateBus systemBus_;
  TemporaryFolder runtime_{"murla-runtime"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The milliseconds a log line of the application reports, or -1 when it did not come.
double loggedMilliseconds(RunningApp& app, const QRegularExpression& line) {
  const auto match = app.waitForLine(line);
  return match ? match->captured(1).toDouble() : -1;
}
double waitForReady(RunningApp& app) {
  static const QRegularExpression ready("Ready: .*, (\\d+) ms after start");
  return loggedMilliseconds(app, ready);
}
// The line saying the settings window was painted.
double waitForSettingsWindow(RunningApp& app) {
  static const QRegularExpression painted("Settings window painted, (\\d+) ms after start");
  return loggedMilliseconds(app, painted);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Resident and proportional set sizes of a process, in megabytes.
std::pair<double, double> residentAndProportionalMegabytes(qint64 pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  double rss = 0, pss = 0;
  while (std::getline(rollup, line)) {
    if (line.rfind("Rss:", 0) == 0) rss = std::stod(line.substr(4)) / 1024.0;
    if (line.rfind("Pss:", 0) == 0) pss = std::stod(line.substr(4)) / 1024.0;
  }
  return {rss, pss};
}

double residentMegabytes(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void BM_LaunchToReady(benchmark::State& state) {
  UserSession session;
  if (!session.ready()) {
    state.SkipWithError("no message bus could be started for the system bus");
    return;
  }
  double logged = 0;
  std::vector<double> rss, pss;
  for (auto _ : state) {
    TemporaryHome home;
    const auto start = std::chrono::steady_clock::now();
    RunningApp app(home.home(), quietLog);
    const double inApp = waitForReady(app);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (inApp < 0) {
      state.SkipWithError("the application did not become ready (is the desktop stack running?)");
      return;
    }
    const auto [resident, proportional] = residentAndProportionalMegabytes(app.pid());
    state.SetIterationTime(elapsed);
    logged += inApp;
    rss.push_back(resident);
    pss.push_back(proportional);
  }
  state.counters["logged_ms"] = benchmark::Counter(logged / static_cast<double>(state.iterations()));
  state.counters["rss_at_ready_MB"] = median(rss);
  state.counters["pss_at_ready_MB"] = median(pss);
}
BENCHMARK(BM_LaunchToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchIterations(5));

// From starting the program until the settings window it opens at launch has painted its content.
void BM_LaunchToSettingsWindowPainted(benchmark::State& state) {
  UserSession session;
  if (!session.ready()) {
    state.SkipWithError("no message bus could be started for the system bus");
    return;
  }
  double logged = 0;
  for (auto _ : state) {
    TemporaryHome home;
    const auto start = std::chrono::steady_clock::now();
    RunningApp app(home.home(), quietLog);
    const double inApp = waitForSettingsWindow(app);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (inApp < 0) {
      state.SkipWithError("the settings window was not painted (is the desktop stack running?)");
      return;
    }
    state.SetIterationTime(elapsed);
    logged += inApp;
  }
  state.counters["logged_ms"] = benchmark::Counter(logged / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LaunchToSettingsWindowPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchIterations(5));

// Seconds from starting the minimal window until it says it was painted; -1 when it did not.
double minimalWindowSeconds() {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  const auto start = std::chrono::steady_clock::now();
  process.start(MINIMAL_QT_WINDOW_PATH, {});
  QByteArray output;
  double seconds = -1;
  while (process.waitForReadyRead(RunningApp::launchLimitMs)) {
    output += process.readAll();
    if (output.contains("Mapped")) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
  }
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  return seconds;
}

// Keeps this process, and so the programs it starts, on one processor core while it lives (the last core
// it may use), then gives the former set back.
class OneCore {
 public:
  OneCore() {
    if (::sched_getaffinity(0, sizeof(previous_), &previous_) != 0) return;
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &previous_)) last = cpu;
    if (last < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    pinned_ = ::sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~OneCore() {
    if (pinned_) ::sched_setaffinity(0, sizeof(previous_), &previous_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t previous_{};
  bool pinned_ = false;
};

// Launch → ready against the minimal Qt window's launch → first paint, the two started in turn; the
// iteration time is the application's, "ratio" compares the medians. With one_core:1 both run on one
// core, as on a user's machine whose other cores are busy (or a small one): the work the application
// starts at launch besides the hotkey (threads of its services, sounds, checks) then takes turns with
// the path to the hotkey instead of running beside it on idle cores, which a many-core machine at rest
// (one_core:0) hides.
void BM_LaunchToReadyAgainstMinimalQtWindow(benchmark::State& state) {
  UserSession session;
  if (!session.ready()) {
    state.SkipWithError("no message bus could be started for the system bus");
    return;
  }
  std::optional<OneCore> pinned;
  if (state.range(0) == 1) pinned.emplace();
  std::vector<double> ours, reference;
  for (auto _ : state) {
    const double minimal = minimalWindowSeconds();
    TemporaryHome home;
    const auto start = std::chrono::steady_clock::now();
    RunningApp app(home.home(), quietLog);
    const bool ready = waitForReady(app) >= 0;
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (minimal < 0 || !ready) {
      state.SkipWithError("a program did not come up (is the desktop stack running?)");
      return;
    }
    state.SetIterationTime(elapsed);
    ours.push_back(elapsed);
    reference.push_back(minimal);
  }
  state.counters["ready_ms"] = median(ours) * 1000;
  state.counters["minimal_window_ms"] = median(reference) * 1000;
  state.counters["ratio"] = median(ours) / median(reference);
}
BENCHMARK(BM_LaunchToReadyAgainstMinimalQtWindow)
    ->ArgName("one_core")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchIterations(9));

// CPU time (ns) and context switches (voluntary and not: each is a wake-up or a preemption) of a
// process, summed over its threads, from the scheduler's per-thread counters (nanoseconds, where the
// tick counts of /proc/<pid>/stat are too coarse for a share of 0.2 %).
struct ThreadTotals {
  double cpuSeconds = 0;
  double switches = 0;
};
ThreadTotals threadTotals(qint64 pid) {
  ThreadTotals totals;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double runNs = 0;
    if (schedstat >> runNs) totals.cpuSeconds += runNs / 1e9;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos)
        totals.switches += std::stod(line.substr(line.find(':') + 1));
  }
  return totals;
}

// The reference process for idle: the minimal Qt window with a tray icon, ready once it has painted.
class MinimalWindowWithTray {
 public:
  MinimalWindowWithTray() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(MINIMAL_QT_WINDOW_PATH, {"--tray"});
    QByteArray output;
    while (!ready_ && process_.waitForReadyRead(RunningApp::launchLimitMs))
      ready_ = (output += process_.readAll()).contains("Mapped");
  }
  ~MinimalWindowWithTray() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  bool ready() const { return ready_; }
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
  bool ready_ = false;
};

// Idle: ready, settled for two seconds, then measured over ten, side by side with the reference (a
// minimal Qt window with a tray icon) over the same ten seconds. The default model is never downloaded
// here. State 0 is a first run (the settings window shows the onboarding, whose orb moves: the one
// animation that may cost); state 1 a later run with the selected model missing and state 2 one with it
// present (the built-in recogniser): nothing moves on screen in either, and the goal is at most 0.2 % of a
// core and no timer wake-ups. Wake-ups are context switches a second, summed over the threads.
void BM_IdleCpuAndMemory(benchmark::State& state) {
  UserSession session;
  if (!session.ready()) {
    state.SkipWithError("no message bus could be started for the system bus");
    return;
  }
  for (auto _ : state) {
    TemporaryHome home;
    if (state.range(0) >= 1) {
      std::filesystem::create_directories(home.appFolder());
      std::ofstream(home.appFolder() / "kiv_settings.json")
          << (state.range(0) == 1 ? R"({"hasCompletedFirstRun": true})"
                                  : R"({"hasCompletedFirstRun": true, "selectedModel": "apple-speech"})");
    }
    MinimalWindowWithTray reference;
    RunningApp app(home.home(), quietLog);
    if (waitForReady(app) < 0 || !reference.ready()) {
      state.SkipWithError("a program did not come up (is the desktop stack running?)");
      return;
    }
    std::this_thread::sleep_for(benchWait(2s));
    const auto ours = threadTotals(app.pid());
    const auto theirs = threadTotals(reference.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(benchWait(10s));
    const auto oursAfter = threadTotals(app.pid());
    const auto theirsAfter = threadTotals(reference.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_percent"] = 100.0 * (oursAfter.cpuSeconds - ours.cpuSeconds) / wall;
    state.counters["wakeups_per_s"] = (oursAfter.switches - ours.switches) / wall;
    state.counters["reference_cpu_percent"] = 100.0 * (theirsAfter.cpuSeconds - theirs.cpuSeconds) / wall;
    state.counters["reference_wakeups_per_s"] = (theirsAfter.switches - theirs.switches) / wall;
    state.counters["rss_MB"] = residentMegabytes(app.pid());
  }
}
BENCHMARK(BM_IdleCpuAndMemory)->ArgName("state")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(benchIterations(1));

}  // namespace
