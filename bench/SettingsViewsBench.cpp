// Cost on the GUI thread of the two settings edits that come fastest: one volume-slider step and one
// keystroke in the refine system prompt. Each includes the reducer, the settings-file write it causes and
// the section's redraw from the new state.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextCursor>
#include <cstdlib>
#include <filesystem>

#include "Murla/Features/Settings/Views/RefineSettingsView.h"
#include "Murla/Features/Settings/Views/SoundSectionView.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Shared/Shared.h"

namespace {

void ensureApplication() {
  static QApplication* app = [] {
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The settings file goes into a home of its own.
    static std::string home = (std::filesystem::temp_directory_path() / "murla-bench-settings-XXXXXX").string();
    setenv("HOME", ::mkdtemp(home.data()), 1);
    unsetenv("XDG_DATA_HOME");
    static int argc = 1;
    static char name[] = "bench_SettingsViewsBench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

struct Settings {
  QtMainExecutor executor;
  Store<SettingsFeature::State, SettingsFeature::Action> store{SettingsFeature::State{}, &SettingsFeature::reduce,
                                                               executor};
};

void BM_VolumeSliderStep(benchmark::State& state) {
  ensureApplication();
  SharedRegistry::Scope registry;
  Settings settings;
  SoundSectionView view(settings.store.view());
  QSlider* slider = view.volumeSlider();
  slider->setValue(500);
  bool up = true;
  for (auto _ : state) {
    slider->triggerAction(up ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    up = !up;
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_VolumeSliderStep)->Unit(benchmark::kMicrosecond);

void BM_SystemPromptKeystroke(benchmark::State& state) {
  ensureApplication();
  SharedRegistry::Scope registry;
  Settings settings;
  auto shared = settings.store.state().kivSettings;
  shared.withLock([](MurlaSettings& s) { s.refine.isEnabled = true; });
  RefineSettingsView view(settings.store.view());
  QPlainTextEdit* editor = view.promptEditor();
  editor->moveCursor(QTextCursor::End);
  int typed = 0;
  for (auto _ : state) {
    // Type a character, then take it back, so the prompt keeps its length. The editor's cursor edits
    // the document as a key press would.
    QTextCursor cursor = editor->textCursor();
    if (++typed % 2 == 1) cursor.insertText("a");
    else cursor.deletePreviousChar();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SystemPromptKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
