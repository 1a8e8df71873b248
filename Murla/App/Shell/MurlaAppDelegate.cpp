#include "Murla/App/Shell/MurlaAppDelegate.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <utility>
#include <system_error>
#include <thread>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Clients/LinkOpener/LinkOpener.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/Transcription/Views/TranscriptBanner.h"
#include "Murla/Features/Transcription/Views/TranscriptionView.h"
#include "Murla/Platform/AppIcons/DesktopApplicationIcons.h"
#include "Murla/Platform/MainThread/BackgroundJobs.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/NotificationCenter.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/LeftoverRecordings.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"
#include "MurlaCore/Storage/StorageLocations.h"

using namespace std::chrono_literals;

namespace {

// The application's update-check model, made on first use; none when no source is registered.
CheckForUpdatesViewModel* updateCheckModel(const Dependencies& dependencies) {
  const auto& source = dependencies.get<UpdateCheckModelSource>();
  return source.model ? &source.model() : nullptr;
}

// The desktop's application icons; none when none are registered.
std::function<QIcon(const std::string&)> appIcons(const Dependencies& dependencies) {
  auto icons = dependencies.get<std::shared_ptr<DesktopApplicationIcons>>();
  if (!icons) return {};
  return [icons](const std::string& identifier) { return icons->icon(identifier); };
}

// How long quitting waits for the recording service to put the audio back as it was.
constexpr auto cleanupLimit = 3s;
// How long quitting waits for a dictation whose recording has ended to be transcribed and filed: room
// for a dictation of a minute or so on an ordinary processor, well within the time the end of a session
// gives its programs. Past it, or when the user quits once more meanwhile, its recording is kept in the
// history's folder.
constexpr auto dictationQuitLimit = 15s;
constexpr int readyPollMs = 5;
// A hotkey handler that is not running by then will not start by itself (no key access): stop asking.
constexpr auto readyPollLimit = std::chrono::seconds(60);

bool isRunningUnderTests() {
  const char* value = std::getenv(underTestsVariable);
  return value && std::string_view(value) == "1";
}
}  // namespace

void configureLocalCaches() {
  const auto folder = Storage::appSupportFolder();
  if (!folder) {
    MurlaLog::caches().error("Failed to configure local caches: %s", folder.error().message());
    return;
  }
  const auto cache = *folder / "cache";
  std::error_code error;
  std::filesystem::create_directories(cache, error);
  if (error) {
    MurlaLog::caches().error("Failed to configure local caches: %s", error.message());
    return;
  }
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  MurlaLog::caches().info("XDG_CACHE_HOME set to %s", cache.string());
}

bool isLaunchedAsLoginItem() {
  const char* value = std::getenv(loginLaunchVariable);
  const bool atLogin = value && std::string_view(value) == "1";
  ::unsetenv(loginLaunchVariable);
  return atLogin;
}

MurlaAppDelegate::MurlaAppDelegate(QProcessEnvironment userEnvironment,
                                   std::chrono::steady_clock::time_point processStart)
    : userEnvironment_(std::move(userEnvironment)), processStart_(processStart), main_(qApp) {}

MurlaAppDelegate::~MurlaAppDelegate() { releaseStore(); }

void MurlaAppDelegate::releaseStore() {
  menuBarExtra_.reset();
  microphones_.reset();
  settingsWindow_.reset();
  invisibleWindow_.reset();
  store_.reset();  // cancels every effect and waits for it
}

AppStore& MurlaAppDelegate::appStore() {
  if (!store_) {
    services_ = makeLiveServices(userEnvironment_);
    store_ = std::make_unique<AppStore>(AppFeature::State{}, &AppFeature::reduce, main_, services_->dependencies);
  }
  return *store_;
}

void MurlaAppDelegate::applicationDidFinishLaunching() {
  MurlaLog::initializeDiagnostics();
  configureLocalCaches();
  if (isRunningUnderTests()) {
    MurlaLog::app().debug("Running in testing mode");
    return;
  }

  const auto& dependencies = appStore().dependencies();
  const auto soundEffect = dependencies.get<SoundEffectsClient>();
  // The sounds are decoded off the main thread once the hotkey works: on a busy machine their decoding
  // would take turns with the hotkey's start.
  preloadSounds_ = [soundEffect, settings = kivSettings_] {
    runInBackground([soundEffect, settings] {
      soundEffect.preloadSounds();
      soundEffect.setEnabled(settings.read([](const MurlaSettings& s) { return s.soundEffectsEnabled; }));
      MurlaLog::sound().info("Sound effects preloaded");
    });
  };

  launchedAtLogin_ = isLaunchedAsLoginItem();
  MurlaLog::app().info("Application did finish launching");
  MurlaLog::app().notice("launchedAtLogin = %{bool}d", launchedAtLogin_);
  updateDockIcon();
  appModeObservation_ = dependencies.get<NotificationCenter>().observe(Notifications::updateAppMode, [this] {
    QMetaObject::invokeMethod(this, [this] { handleAppModeUpdate(); }, Qt::QueuedConnection);
  });

  // Queued as well, so that the launch sequence has returned first. The dictation's task installs the
  // hotkey handler; nothing on screen is needed for it.
  QTimer::singleShot(0, this, [this] {
    appStore().send(AppFeature::transcription{TranscriptionFeature::task{}});
    reportReadyWhenHotkeyRuns();
  });

  // Building the indicator window, the tray menu and the settings window takes the GUI thread for a
  // while: they come once the hotkey works (or cannot work yet), so that the hotkey is live first. A key
  // pressed before the indicator exists is in the store's state, which the indicator shows when it comes.
  restAwaitsHotkey_ = true;
  if (launchedAtLogin_) {
    MurlaLog::app().notice("Suppressing foreground windows for login launch");
    return;
  }
  settingsWindowAwaitsHotkey_ = true;
}

void MurlaAppDelegate::presentWhatAwaitedTheHotkey() {
  if (!std::exchange(restAwaitsHotkey_, false)) return;
  // Everything below waits for the hotkey: on a busy machine it would take turns with the hotkey's start.
  // The services' own connections (audio server, X server, buses) first, then the root task, which starts
  // a good deal of other work (permission checks, the paste-last hotkey, the model check).
  if (services_ && services_->startOnceTheHotkeyIsLive) services_->startOnceTheHotkeyIsLive();
  MurlaLog::app().info("Sending the root task");
  appStore().send(AppFeature::task{});
  if (auto preload = std::exchange(preloadSounds_, nullptr)) preload();
  presentMainView();
  presentMenuBarExtra();
  if (settingsWindowAwaitsHotkey_) presentSettingsView();
}

void MurlaAppDelegate::presentMainView() {
  if (invisibleWindow_) return;
  auto& store = appStore();
  auto dictation = store.view().scope<TranscriptionFeature::State, TranscriptionFeature::Action>(
      [](const AppFeature::State& s) -> const TranscriptionFeature::State& { return s.transcription; },
      [](TranscriptionFeature::Action a) { return AppFeature::Action{AppFeature::transcription{std::move(a)}}; });
  // It shows itself while the dictation has something to show.
  invisibleWindow_ = std::make_unique<InvisibleWindow>(std::move(dictation));
  invisibleWindow_->view()->banner()->setIconLookup(appIcons(store.dependencies()));
  MurlaLog::app().info("Indicator window created");
}

LinkOpener MurlaAppDelegate::linkOpener() const { return LinkOpener::live(userEnvironment_); }

void MurlaAppDelegate::presentMenuBarExtra() {
  if (menuBarExtra_) return;
  const auto& dependencies = appStore().dependencies();
  const auto workspace = dependencies.get<Workspace>();
  microphones_ = std::make_unique<MenuBarMicrophoneModel>(dependencies.get<RecordingClient>());
  MenuBarMenu::Items items;
  items.pasteboard = dependencies.get<PasteboardClient>();
  items.sounds = dependencies.get<SoundEffectsClient>();
  items.microphones = microphones_.get();
  items.updates = updateCheckModel(dependencies);
  items.presentSettings = [this] { presentSettingsView(); };
  items.quit = [workspace] { workspace.terminateApplication(); };
  menuBarExtra_ = std::make_unique<MenuBarExtra>(std::move(items));
}

void MurlaAppDelegate::presentSettingsView() {
  settingsWindowAwaitsHotkey_ = false;
  auto& store = appStore();
  const auto workspace = store.dependencies().get<Workspace>();
  if (!settingsWindow_) {
    const LinkOpener opener = linkOpener();
    AppView::Pages pages;
    pages.updates = updateCheckModel(store.dependencies());
    pages.history.appIcon = appIcons(store.dependencies());
    pages.opener = opener;
    SettingsWindow::Commands commands;
    commands.quit = [workspace] { workspace.terminateApplication(); };
    commands.presentSettings = [this] { presentSettingsView(); };
    settingsWindow_ = std::make_unique<SettingsWindow>(store.view(), std::move(pages), std::move(commands));
    settingsWindow_->setShownInTaskbar(kivSettings_.read([](const MurlaSettings& s) { return s.showDockIcon; }));
    settingsWindow_->setOnFirstPaint([processStart = processStart_] {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processStart);
      MurlaLog::app().notice("Settings window painted, %ld ms after start", static_cast<std::int64_t>(ms.count()));
    });
    MurlaLog::app().info("Settings window created");
  }
  settingsWindow_->present();
  workspace.activateApplication();
  MurlaLog::app().notice("Settings window shown");
}

void MurlaAppDelegate::applicationShouldHandleReopen() {
  MurlaLog::app().notice("Another launch asked the running application to show itself");
  presentSettingsView();
}

void MurlaAppDelegate::updateDockIcon() {
  const bool show = kivSettings_.read([](const MurlaSettings& s) { return s.showDockIcon; });
  MurlaLog::app().debug("showDockIcon = %{bool}d", show);
  // With the icon hidden, the settings window leaves the taskbar and the pager; it stays an ordinary
  // window (the indicator never has a taskbar entry).
  if (settingsWindow_) settingsWindow_->setShownInTaskbar(show);
}

void MurlaAppDelegate::handleAppModeUpdate() { updateDockIcon(); }

void MurlaAppDelegate::reportReadyWhenHotkeyRuns() {
  auto* timer = new QTimer(this);
  timer->setInterval(readyPollMs);
  const auto giveUpAt = std::chrono::steady_clock::now() + readyPollLimit;
  QObject::connect(timer, &QTimer::timeout, this, [this, timer, giveUpAt] {
    auto& keyMonitor = *services_->keyMonitor;
    const bool tried = keyMonitor.completedSyncs() > 0;
    // The dictation hotkey's handler, not only the first handler (paste-last's may come first).
    const bool running = keyMonitor.hasInputHandler() && keyMonitor.isMonitoring();
    if (!running) {
      // Tried and the tap not running: it cannot start yet (no key access); its permission poll starts it
      // later, and the window does not wait for that. A tap already running (started for the paste-last
      // handler) only waits for the dictation's handler.
      if (tried && !keyMonitor.isMonitoring()) presentWhatAwaitedTheHotkey();
      if (std::chrono::steady_clock::now() < giveUpAt) return;
    }
    timer->deleteLater();
    timer->stop();
    if (!running) {
      presentWhatAwaitedTheHotkey();
      MurlaLog::app().notice("Hotkey handler not installed %ld s after start; not waiting for it any longer",
                             static_cast<std::int64_t>(readyPollLimit.count()));
      return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processStart_);
    MurlaLog::app().notice("Ready: hotkey handler installed, %ld ms after start",
                           static_cast<std::int64_t>(ms.count()));
    presentWhatAwaitedTheHotkey();
  });
  timer->start();
}

void MurlaAppDelegate::awaitTheDictationBeingTranscribed() {
  const auto transcribing = [this] { return store_->state().transcription.isTranscribing; };
  if (!transcribing()) return;
  const auto limit = static_cast<std::int64_t>(dictationQuitLimit.count());
  MurlaLog::app().notice("Quitting once the dictation being transcribed is filed, at most %ld s from now", limit);
  // The GUI thread goes on serving the effects. Another quit (a second signal, Quit once more) ends the
  // loop at once, as the limit does.
  QEventLoop loop;
  auto observation = store_->observe([&loop](const AppFeature::State& state) {
    if (!state.transcription.isTranscribing) loop.quit();
  });
  QTimer limitTimer;
  limitTimer.setSingleShot(true);
  QObject::connect(&limitTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
  limitTimer.start(dictationQuitLimit);
  loop.exec();
  if (!transcribing()) return;
  if (limitTimer.isActive())
    MurlaLog::app().notice("Quitting at once as asked again; the dictation being transcribed keeps its recording");
  else
    MurlaLog::app().error("The dictation being transcribed did not finish within %ld s of the quit; it keeps its "
                          "recording", limit);
}

void MurlaAppDelegate::applicationWillTerminate() {
  // A paste chosen in the tray menu just before, or a device list being read, ends before we do.
  if (!finishBackgroundJobs(cleanupLimit)) MurlaLog::app().error("Background jobs did not finish before quitting");
  if (!store_) return;
  // No dictation starts from here on; a recording still running is dropped, and one that has ended is
  // transcribed and filed (raw, inserted nowhere) while we wait.
  store_->send(AppFeature::transcription{TranscriptionFeature::quit{}});
  awaitTheDictationBeingTranscribed();
  const auto recording = store_->dependencies().get<RecordingClient>();
  // Stopping the effects waits for them: deliveries file what they have, and a transcription still
  // running keeps its recording. Only then is the recording service torn down, as it would otherwise
  // take a recording from its dictation before the dictation has stopped it.
  releaseStore();
  // Wait a little for the clean-up, so that paused media and muted output are put back before we exit.
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  std::thread([recording, finished] {
    recording.cleanup();
    finished->set_value();
  }).detach();
  if (done.wait_for(cleanupLimit) != std::future_status::ready)
    MurlaLog::app().error("Recording clean-up did not finish before quitting");
  // The history reaches the disk.
  Storage::FileWriter::flushAll();
  // What is left is temporary: a recording the quit ended, snapshots, padded clips.
  if (auto folder = PrivateTempDirectory::path()) LeftoverRecordings::remove(*folder);
}
