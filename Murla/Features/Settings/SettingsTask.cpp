// The settings task: while the settings window is shown, the language list, the input devices (reloaded
// on device events, 0.5 s after the last of a burst, and every 120 s while the application is active)
// and the key events that hotkey recording needs.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"
#include "Murla/Clients/SettingsEnvironment/SettingsEnvironmentClient.h"
#include "Murla/Features/Settings/SettingsFeature.h"
#include "Murla/Platform/Resources/ApplicationResources.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Store/Clock.h"

namespace {
using F = SettingsFeature;
using FEffect = Effect<F::Action>;
using Context = EffectContext<F::Action>;

constexpr std::chrono::seconds periodicRefresh{120};
constexpr std::chrono::milliseconds refreshDebounce{500};

// The refresh deadlines of one running task. Device events arrive on other threads: each one moves the
// debounced refresh to 0.5 s after itself and wakes the task's sleep so that it aims at the new deadline.
class RefreshSchedule {
 public:
  explicit RefreshSchedule(Clock clock) : clock_(std::move(clock)), periodicDue_(clock_.now() + periodicRefresh) {}

  void deviceChanged() {
    std::lock_guard lock(mutex_);
    debouncedDue_ = clock_.now() + refreshDebounce;
    wake_.request_stop();
  }

  // Sleeps until the next deadline, a device event or the task's end. Answers whether the periodic and
  // the debounced refresh are due.
  std::pair<bool, bool> waitForNext(std::stop_token taskStop) {
    std::stop_source wake;
    std::chrono::nanoseconds duration{};
    {
      std::lock_guard lock(mutex_);
      wake_ = wake;
      const auto next = debouncedDue_ ? std::min(*debouncedDue_, periodicDue_) : periodicDue_;
      duration = std::max(std::chrono::nanoseconds(0), next - clock_.now());
    }
    std::stop_callback forward(taskStop, [&wake] { wake.request_stop(); });
    if (duration > std::chrono::nanoseconds(0)) (void)clock_.sleep(duration, wake.get_token());
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    const bool periodic = now >= periodicDue_;
    if (periodic) periodicDue_ = now + periodicRefresh;
    const bool debounced = debouncedDue_ && now >= *debouncedDue_;
    if (debounced) debouncedDue_.reset();
    return {periodic, debounced};
  }

 private:
  Clock clock_;
  std::mutex mutex_;
  std::stop_source wake_;
  Clock::Date periodicDue_;
  std::optional<Clock::Date> debouncedDue_;
};

std::optional<std::vector<Language>> loadLanguages() {
  auto path = ApplicationResources::url("languages", "json");
  if (!path) return std::nullopt;
  auto text = Storage::readFileIfExists(*path);
  if (!text || !*text) return std::nullopt;
  auto json = JSONCoding::parse(**text);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<Language> languages;
  for (const auto& entry : *json) {
    auto language = Language::fromJSON(entry);
    if (!language) return std::nullopt;
    // Keyed by id: a repeated id keeps its first entry.
    if (std::none_of(languages.begin(), languages.end(), [&](const Language& l) { return l.id() == language->id(); }))
      languages.push_back(std::move(*language));
  }
  return languages;
}

void runTask(Context& context) {
  context.send(F::modelDownload{ModelDownloadFeature::fetchModels{}});
  context.send(F::loadAvailableInputDevices{});

  const auto& environment = context.dependencies().get<SettingsEnvironmentClient>();
  auto schedule = std::make_shared<RefreshSchedule>(context.dependencies().get<Clock>());
  Subscription devices = environment.observeDeviceChanges([schedule] { schedule->deviceChanged(); });
  Subscription activation = environment.observeAppDidBecomeActive([schedule] { schedule->deviceChanged(); });
  Subscription keys = context.dependencies().get<KeyEventMonitorClient>().listenForKeyPress(
      [send = context.sender()](const KeyEvent& event) { send(F::keyEvent{event}); });

  if (!context.dependencies().get<Clock>().sleep.isImplemented()) {
    context.sleep(periodicRefresh);  // reports the missing clock and waits for the end
  }
  while (!context.isCancelled()) {
    const auto [periodic, debounced] = schedule->waitForNext(context.stopToken());
    if (context.isCancelled()) break;
    if (debounced || (periodic && environment.isApplicationActive())) context.send(F::loadAvailableInputDevices{});
  }
  // A hotkey recording cannot go on without key events; left running it would keep dictation silenced.
  F::endHotKeyRecordings();
}

}  // namespace

Effect<SettingsFeature::Action> SettingsFeature::startTask(State& state) {
  if (auto languages = loadLanguages()) state.languages = std::move(*languages);
  else MurlaLog::settings().error("Failed to load languages JSON from bundle");
  return FEffect::run(runTask);
}
