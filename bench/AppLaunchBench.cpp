// The application as the user starts it: the time from starting the program until it is ready (the
// hotkey handler is installed; the indicator window, the tray icon and the settings window come after
// it), with its resident and proportional memory at that moment, also against the least Qt Widgets program
// that shows a window (its first paint after being mapped), and what it costs while it waits for the
// hotkey (CPU share and resident memory). Each run has a home folder of its own with fresh settings.
// Needs the desktop (an X display, PulseAudio and the session bus), like the application itself.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport/RunningApp.h"
#include "TestSupport/TemporaryHome.h"

using namespace std::chrono_literals;

namespace {

// The log at its everyday level, as a user runs it (and so that nothing waits on a full pipe while idle).
const QStringList quietLog{"MURLA_LOG_LEVEL=info"};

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

// User plus system CPU time of a process, in seconds.
double cpuSeconds(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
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
BENCHMARK(BM_LaunchToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From starting the program until the settings window it opens at launch has painted its content.
void BM_LaunchToSettingsWindowPainted(benchmark::State& state) {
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
BENCHMARK(BM_LaunchToSettingsWindowPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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

// Launch → ready against the minimal Qt window's launch → first paint, the two started in turn; the
// iteration time is the application's, "ratio" compares the medians.
void BM_LaunchToReadyAgainstMinimalQtWindow(benchmark::State& state) {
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
BENCHMARK(BM_LaunchToReadyAgainstMinimalQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// Idle: ready, settled for two seconds, then measured over ten. The default model is never downloaded
// here, so both cases wait with the selected model missing: state 0 is a first run (the settings window
// shows the onboarding, whose orb moves), state 1 a later run (the first run completed: nothing moves
// on screen, and the goal is at most 0.2 % of a core).
void BM_IdleCpuAndMemory(benchmark::State& state) {
  for (auto _ : state) {
    TemporaryHome home;
    if (state.range(0) == 1) {
      std::filesystem::create_directories(home.appFolder());
      std::ofstream(home.appFolder() / "kiv_settings.json") << R"({"hasCompletedFirstRun": true})";
    }
    RunningApp app(home.home(), quietLog);
    if (waitForReady(app) < 0) {
      state.SkipWithError("the application did not become ready (is the desktop stack running?)");
      return;
    }
    std::this_thread::sleep_for(2s);
    const double before = cpuSeconds(app.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    const double used = cpuSeconds(app.pid()) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_percent"] = 100.0 * used / wall;
    state.counters["rss_MB"] = residentMegabytes(app.pid());
  }
}
BENCHMARK(BM_IdleCpuAndMemory)->ArgName("state")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
