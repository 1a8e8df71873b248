#pragma once
// The onboarding on the real root feature, with permission and refine model services the test (or the
// preview) drives, in a window standing in for the settings window. Needs a QApplication; GUI thread
// only, except the services, which the store's effects call on their threads.
//
//   OnboardingRig rig(clock.record());
//   rig.services.setStatuses(granted, denied, notDetermined);
//   rig.window.show();                              // the sheet covers its content at "Step 1 of 3"
//   rig.services.download.report(0.29);             // the running refine download reports 29 %
//   EXPECT_EQ(rig.count<OnboardingFeature::completeFirstRun>(), 1);
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Features/App/AppFeature.h"
#include "Murla/Features/Onboarding/Views/OnboardingSheet.h"
#include "Murla/Features/Onboarding/Views/OnboardingView.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Models/RefineModelCatalog.h"
#include "MurlaCore/Store/Clock.h"
#include "MurlaCore/Store/Store.h"

// A refine download that goes as far as it is told: report() hands it a fraction, finish() ends it with
// success or a failure's message. Until then it waits (a cancel ends it at once).
class ScriptedRefineDownload {
 public:
  void report(double fraction) { push(fraction); }
  void finish(std::optional<std::string> failure = std::nullopt) { push(Finish{std::move(failure)}); }
  int started() const { return started_; }

  std::expected<std::filesystem::path, RefineDownloadError> run(const RefineModel& model,
                                                                 const RefineModelDownloadClient::ProgressHandler& progress,
                                                                 std::stop_token stop) {
    ++started_;
    constexpr std::int64_t total = 1000000;
    progress({total, 0});
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, stop, [&] { return !steps_.empty(); });
      if (stop.stop_requested()) return std::unexpected(RefineDownloadError{RefineDownloadError::Kind::http, "cancelled"});
      auto step = std::move(steps_.front());
      steps_.pop_front();
      if (const auto* fraction = std::get_if<double>(&step)) {
        lock.unlock();
        progress({total, static_cast<std::int64_t>(*fraction * total)});
        lock.lock();
        continue;
      }
      const auto& failure = std::get<Finish>(step).failure;
      if (failure) return std::unexpected(RefineDownloadError{RefineDownloadError::Kind::http, *failure});
      return std::filesystem::path("/refine-models") / model.localDirectoryName();
    }
  }

 private:
  struct Finish {
    std::optional<std::string> failure;
  };
  void push(std::variant<double, Finish> step) {
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(step));
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::variant<double, Finish>> steps_;
  std::atomic<int> started_{0};
};

struct OnboardingServices {
  std::atomic<PermissionStatus> microphone{PermissionStatus::notDetermined};
  std::atomic<PermissionStatus> accessibility{PermissionStatus::denied};
  std::atomic<PermissionStatus> inputMonitoring{PermissionStatus::notDetermined};
  // What each request and each help window did: the requests, and our help shown for them.
  std::atomic<int> microphoneRequests{0}, accessibilityRequests{0}, inputMonitoringRequests{0};
  std::atomic<int> microphoneHelp{0}, accessibilityHelp{0}, inputMonitoringHelp{0};
  std::atomic<bool> grantOnRequest{false};  // the preview: a request grants at once
  std::set<std::string> onDisk;             // refine models already downloaded
  ScriptedRefineDownload download;

  void setStatuses(PermissionStatus mic, PermissionStatus acc, PermissionStatus input) {
    microphone = mic;
    accessibility = acc;
    inputMonitoring = input;
  }

  Dependencies dependencies(Clock clock) {
    Dependencies deps;
    deps.set(clock);
    PermissionClient permissions;
    permissions.microphoneStatus = [this] { return microphone.load(); };
    permissions.accessibilityStatus = [this] { return accessibility.load(); };
    permissions.inputMonitoringStatus = [this] { return inputMonitoring.load(); };
    permissions.requestMicrophone = [this] {
      ++microphoneRequests;
      if (grantOnRequest) microphone = PermissionStatus::granted;
      else ++microphoneHelp;
      return microphone == PermissionStatus::granted;
    };
    permissions.requestAccessibility = [this] {
      ++accessibilityRequests;
      if (grantOnRequest) accessibility = PermissionStatus::granted;
    };
    permissions.requestInputMonitoring = [this] {
      ++inputMonitoringRequests;
      if (grantOnRequest) inputMonitoring = PermissionStatus::granted;
      else ++inputMonitoringHelp;
      return inputMonitoring == PermissionStatus::granted;
    };
    permissions.openMicrophoneSettings = [this] { ++microphoneHelp; };
    permissions.openAccessibilitySettings = [this] { ++accessibilityHelp; };
    permissions.openInputMonitoringSettings = [this] { ++inputMonitoringHelp; };
    permissions.observeAppActivation = [](PermissionClient::ActivationHandler) { return Subscription(); };
    deps.set(permissions);

    RefineModelDownloadClient refineModels;
    refineModels.curatedModels = [] { return RefineModelCatalog::all(); };
    refineModels.localURL = [this](const RefineModel& model) -> std::optional<std::filesystem::path> {
      if (!onDisk.contains(model.huggingFaceRepo)) return std::nullopt;
      return std::filesystem::path("/refine-models") / model.localDirectoryName();
    };
    refineModels.download = [this](RefineModel model, RefineModelDownloadClient::ProgressHandler progress,
                                   std::stop_token stop) { return download.run(model, progress, stop); };
    deps.set(refineModels);
    return deps;
  }
};

// Stands in for the settings window: a sidebar and a pane with a button, under the sheet.
class OnboardingHostWindow : public QWidget {
 public:
  OnboardingHostWindow() {
    setWindowTitle("Murla");
    setFixedSize(700, 700);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sidebar = new QListWidget(this);
    sidebar->addItems({"General", "Transcription", "Shortcuts", "Refine", "Transforms", "History", "About"});
    sidebar->setFixedWidth(180);
    layout->addWidget(sidebar);
    auto* pane = new QWidget(this);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->addWidget(new QLabel("General", pane));
    contentButton = new QPushButton("A setting", pane);
    paneLayout->addWidget(contentButton);
    paneLayout->addStretch(1);
    layout->addWidget(pane, 1);
  }
  QListWidget* sidebar;
  QPushButton* contentButton;
};

struct OnboardingRig {
  explicit OnboardingRig(Clock clock)
      : store(AppFeature::State{},
              [this](AppFeature::State& state, const AppFeature::Action& action) {
                sent.push_back(action);
                return AppFeature::reduce(state, action);
              },
              executor, services.dependencies(std::move(clock))),
        sheet(AppFeature::onboardingView(store.view()), &window) {}

  // The actions of that case the store took: the root's own, or the onboarding's (those it took as
  // AppFeature::onboarding).
  template <class A>
  int count() const {
    int n = 0;
    for (const auto& action : sent) {
      if constexpr (std::is_constructible_v<OnboardingFeature::Action, A>) {
        const auto* onboarding = std::get_if<AppFeature::onboarding>(&action);
        n += onboarding && std::holds_alternative<A>(onboarding->action);
      } else {
        n += std::holds_alternative<A>(action);
      }
    }
    return n;
  }
  OnboardingView* view() const { return sheet.view(); }

  OnboardingServices services;
  QtMainExecutor executor;
  std::vector<AppFeature::Action> sent;
  Store<AppFeature::State, AppFeature::Action> store;
  OnboardingHostWindow window;
  OnboardingSheet sheet;
};
