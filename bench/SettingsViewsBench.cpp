// Cost on the GUI thread of the settings edits that come fastest: one volume-slider step, one keystroke in
// the refine system prompt, in the Transforms tab's scratchpad and in a word-removal pattern. Each includes
// the reducer, the settings-file write it causes (the scratchpad writes none) and the redraw from the new
// state. Also the Transforms tab with 1,000 remappings: making and painting it, and scrolling it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <functional>
#include <optional>

#include "Murla/Features/Settings/Views/RefineSettingsView.h"
#include "Murla/Features/Settings/Views/SoundSectionView.h"
#include "Murla/Features/Settings/Views/WordRemappingsView.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/WordRules/DefaultWordRules.h"
#include "TestSupport/BenchApplication.h"

namespace {

struct Settings {
  QtMainExecutor executor;
  Store<SettingsFeature::State, SettingsFeature::Action> store{SettingsFeature::State{}, &SettingsFeature::reduce,
                                                               executor};
};

void BM_VolumeSliderStep(benchmark::State& state) {
  ensureApplication({.ownHome = true});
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
  ensureApplication({.ownHome = true});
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

// Types a character into widget, or takes one back, by key events as the keyboard would.
void typeOrErase(QWidget* widget, bool type) {
  QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier, type ? "a" : "");
  QKeyEvent release(QEvent::KeyRelease, type ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier, type ? "a" : "");
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

// Ten removals: the four defaults and six more, one of them the rule that runs into the time limit over
// a run of "a" when asked for.
std::vector<WordRemoval> tenRemovals(bool withSlowRule) {
  std::vector<WordRemoval> rules = DefaultWordRules::removals();
  for (const char* pattern : {"like", "you know", "so+", "actually", "basically", "(a+)+b"})
    rules.push_back(WordRemoval{Uuid::random(), true, pattern});
  if (!withSlowRule) rules.back().pattern = "literally";
  return rules;
}

// The Transforms tab in a 700 x 700 window over the settings as `edit` leaves them.
struct TransformsTab {
  explicit TransformsTab(const std::function<void(MurlaSettings&)>& edit, bool remappings = false) {
    auto shared = settings.store.state().kivSettings;
    shared.withLock(edit);
    view.emplace(settings.store.view());
    if (remappings) view->sectionPicker()->segment(1)->click();
    view->resize(700, 700);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->show();
    QCoreApplication::processEvents();
  }
  Settings settings;
  std::optional<WordRemappingsView> view;
};

// Keystrokes into field, typing and taking back in turn, each until the preview is repainted.
void keystrokes(benchmark::State& state, QWidget* field, WordRemappingsView& view) {
  int typed = 0;
  for (auto _ : state) {
    typeOrErase(field, ++typed % 2 == 1);
    QCoreApplication::processEvents();
    view.preview()->repaint();
  }
}

// The scratchpad holds 30 "a".
void BM_ScratchpadKeystroke(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  SharedRegistry::Scope registry;
  TransformsTab tab([&](MurlaSettings& s) {
    s.wordRemovalsEnabled = true;
    s.wordRemovals = tenRemovals(state.range(0) == 1);
  });
  QLineEdit* scratchpad = tab.view->scratchpad();
  for (int i = 0; i < 30; ++i) typeOrErase(scratchpad, true);
  QCoreApplication::processEvents();
  keystrokes(state, scratchpad, *tab.view);
  if (tab.view->preview()->text().size() < 30) state.SkipWithError("the preview lost the text");
}
BENCHMARK(BM_ScratchpadKeystroke)->ArgName("slowRule")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A keystroke in the first removal's pattern: the whole rule sent, the settings file written, the row
// and the preview redrawn.
void BM_PatternKeystroke(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  SharedRegistry::Scope registry;
  TransformsTab tab([](MurlaSettings& s) {
    s.wordRemovalsEnabled = true;
    s.wordRemovals = tenRemovals(false);
  });
  tab.settings.store.send(SettingsFeature::binding{BindingAction<SettingsFeature::State>::set(
      &SettingsFeature::State::remappingScratchpadText, std::string("um so the list comma then period"), "text")});
  tab.view->removalList()->editRow(0, 0);
  keystrokes(state, tab.view->removalList()->editorField(0, 0), *tab.view);
}
BENCHMARK(BM_PatternKeystroke)->Unit(benchmark::kMicrosecond);

std::vector<WordRemapping> manyRemappings(int count) {
  std::vector<WordRemapping> rules;
  for (int i = 0; i < count; ++i)
    rules.push_back(WordRemapping{Uuid::random(), i % 7 != 0, "spoken " + std::to_string(i), "written " + std::to_string(i)});
  return rules;
}

// From nothing to the remappings painted in a 700 x 700 window.
void BM_ShowTransformsWith1000Remappings(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  SharedRegistry::Scope registry;
  Settings settings;
  auto shared = settings.store.state().kivSettings;
  shared.withLock([](MurlaSettings& s) { s.wordRemappings = manyRemappings(1000); });
  for (auto _ : state) {
    WordRemappingsView view(settings.store.view());
    view.sectionPicker()->segment(1)->click();
    view.resize(700, 700);
    view.setAttribute(Qt::WA_ShowWithoutActivating);
    view.show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view.grab());
  }
}
BENCHMARK(BM_ShowTransformsWith1000Remappings)->Unit(benchmark::kMillisecond);

// One step of the scroll bar down the 1,000 remappings (back to the top at the end), painted.
void BM_ScrollTransformsWith1000Remappings(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  SharedRegistry::Scope registry;
  TransformsTab tab([](MurlaSettings& s) { s.wordRemappings = manyRemappings(1000); }, true);
  QScrollBar* bar = tab.view->verticalScrollBar();
  if (bar->maximum() < 10'000) state.SkipWithError("the page does not scroll through the rows");
  for (auto _ : state) {
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->singleStep() * 3);
    tab.view->viewport()->repaint();
  }
}
BENCHMARK(BM_ScrollTransformsWith1000Remappings)->Unit(benchmark::kMicrosecond);

}  // namespace
