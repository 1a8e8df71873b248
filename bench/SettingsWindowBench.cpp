// The settings window and the tray menu on the GUI thread: switching between two tabs (the old page goes,
// the new one is built and painted), and building the tray menu afresh, as each opening does, with 10,000
// transcripts in the history (only the newest is read).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "Murla/Features/App/MenuBar/MenuBarMenu.h"
#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"
#include "Murla/Features/App/Views/SettingsWindow.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/TemporaryHome.h"

namespace {

void ensureApplication() {
  static QApplication* app = [] {
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static TemporaryHome home;  // removed again when the benchmark ends
    static int argc = 1;
    static char name[] = "bench_SettingsWindowBench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// The settings task is left out: it would follow devices and keys for the whole run.
Effect<AppFeature::Action> reduceWithoutSettingsTask(AppFeature::State& state, const AppFeature::Action& action) {
  if (const auto* settings = std::get_if<AppFeature::settings>(&action))
    if (std::holds_alternative<SettingsFeature::task>(settings->action)) return Effect<AppFeature::Action>::none();
  return AppFeature::reduce(state, action);
}

void BM_TabSwitch(benchmark::State& state) {
  ensureApplication();
  SharedRegistry::Scope registry;
  QtMainExecutor executor;
  Store<AppFeature::State, AppFeature::Action> store(AppFeature::State{}, &reduceWithoutSettingsTask, executor);
  SettingsWindow window(store.view(), AppView::Pages{}, SettingsWindow::Commands{});
  window.present();
  QCoreApplication::processEvents();
  bool general = false;
  for (auto _ : state) {
    store.send(AppFeature::setActiveTab{general ? AppFeature::ActiveTab::general : AppFeature::ActiveTab::transcription});
    general = !general;
    window.repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond);

void BM_TrayMenuBuiltWithTenThousandTranscripts(benchmark::State& state) {
  ensureApplication();
  SharedRegistry::Scope registry;
  Shared<TranscriptionHistory>(historyFileKey()).withLock([](TranscriptionHistory& history) {
    for (int i = 0; i < 10000; ++i) {
      Transcript transcript;
      transcript.text = "Transcript number " + std::to_string(i) + " with a few more words to trim & show";
      history.history.push_back(transcript);
    }
  });
  RecordingClient recording;
  recording.getAvailableInputDevices = [] { return std::vector<AudioInputDevice>{}; };
  recording.getDefaultInputDeviceName = [] { return std::optional<std::string>(); };
  MenuBarMicrophoneModel microphones(recording);
  MenuBarMenu::Items items;
  items.pasteboard.paste = [](const std::string&) { return true; };
  items.microphones = &microphones;
  MenuBarMenu menu(items);
  for (auto _ : state) {
    menu.rebuild();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_TrayMenuBuiltWithTenThousandTranscripts)->Unit(benchmark::kMicrosecond);

}  // namespace
