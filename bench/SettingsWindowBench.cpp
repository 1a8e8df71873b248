// The settings window and the tray menu on the GUI thread: switching between two tabs (the first visit
// builds the tab's page, later ones show the page kept from then), opening the History tab with 10,000 kept transcripts until its first
// rows are painted (beside a bare list view of the same rows; and the first click on it in a window just
// opened half a second before, the history read from its file), a transcript filed while that tab is shown,
// and building the tray menu afresh, as each opening does (only the newest transcript is read). Times are
// also given in frames of 60 Hz ("frames").
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QStringListModel>
#include <QTest>
#include <chrono>
#include <memory>
#include <thread>

#include "Murla/Features/App/MenuBar/MenuBarMenu.h"
#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"
#include "Murla/Features/App/Views/SettingsWindow.h"
#include "Murla/Features/History/Views/HistoryListView.h"
#include "Murla/Features/History/Views/TranscriptListModel.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "TestSupport/BenchApplication.h"
#include "TestSupport/SampleTranscripts.h"
#include "bench/BenchQuick.h"

namespace {

// The settings task is left out: it would follow devices and keys for the whole run.
Effect<AppFeature::Action> reduceWithoutSettingsTask(AppFeature::State& state, const AppFeature::Action& action) {
  if (const auto* settings = std::get_if<AppFeature::settings>(&action))
    if (std::holds_alternative<SettingsFeature::task>(settings->action)) return Effect<AppFeature::Action>::none();
  return AppFeature::reduce(state, action);
}

constexpr double frameMs = 1000.0 / 60;
constexpr int kEntries = 10000;

void fillHistory() {
  std::vector<Transcript> entries;
  const auto now = std::chrono::system_clock::now();
  for (int i = 0; i < kEntries; ++i) entries.push_back(sampleTranscript(i, now));
  Shared<TranscriptionHistory>(historyFileKey()).set({std::move(entries)});
}

void reportFrames(benchmark::State& state, double totalSeconds) {
  state.counters["frames"] = totalSeconds * 1000 / frameMs / static_cast<double>(state.iterations());
}

// Counts paints of the widget it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The real window on the root store, shown as the user sees it after the first run.
struct ShownWindow {
  bool firstRunDone = [] {
    Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.hasCompletedFirstRun = true; });
    return true;
  }();
  QtMainExecutor executor;
  Store<AppFeature::State, AppFeature::Action> store{AppFeature::State{}, &reduceWithoutSettingsTask, executor};
  SettingsWindow window{store.view(), AppView::Pages{}, SettingsWindow::Commands{}};

  ShownWindow() {
    window.present();
    QCoreApplication::processEvents();
  }
  HistoryView* history() const { return dynamic_cast<HistoryView*>(window.appView()->page()); }
  // Until the list has painted with rows laid out.
  void waitForRows(PaintCounter& counter, int paintsBefore) {
    while (!history() || counter.paints == paintsBefore || !history()->list()->rowRect(0).isValid())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

// The reference for opening the History tab: a bare QListView over the same 10,000 texts (word-wrapped,
// laid out in the same batches), built as a child of a window already shown at the list's size, until
// its first rows are painted.
class BareListHost {
 public:
  explicit BareListHost(QSize size) {
    host_.resize(size);
    host_.show();
    QCoreApplication::processEvents();
  }

  double open() {
    const auto start = std::chrono::steady_clock::now();
    QStringList texts;
    Shared<TranscriptionHistory>(historyFileKey()).read([&](const TranscriptionHistory& h) {
      texts.reserve(static_cast<qsizetype>(h.history.size()));
      for (const auto& t : h.history) texts.append(QString::fromStdString(t.text));
    });
    auto* view = new QListView(&host_);
    auto* model = new QStringListModel(std::move(texts), view);
    view->setModel(model);
    view->setWordWrap(true);
    view->setUniformItemSizes(false);
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(40);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setGeometry(host_.rect());
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    view->show();
    while (counter.paints == 0 || !view->visualRect(model->index(0)).isValid())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    delete view;
    return seconds;
  }

 private:
  QWidget host_;
};

// The user opens the History tab (from General) until its first rows are painted; then goes back. Each
// opening is paired with one of the bare list ("reference_ms", "ratio": ours over the reference's).
void BM_HistoryTabOpensWithTenThousandTranscripts(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  SharedRegistry::Scope registry;
  fillHistory();
  ShownWindow shown;
  std::unique_ptr<BareListHost> reference;
  double total = 0, referenceTotal = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    shown.store.send(AppFeature::setActiveTab{AppFeature::ActiveTab::history});
    PaintCounter counter;
    shown.history()->list()->viewport()->installEventFilter(&counter);
    shown.waitForRows(counter, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    if (!reference) reference = std::make_unique<BareListHost>(shown.history()->list()->size());
    shown.store.send(AppFeature::setActiveTab{AppFeature::ActiveTab::general});
    shown.window.repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    referenceTotal += reference->open();
  }
  reportFrames(state, total);
  state.counters["reference_ms"] = referenceTotal * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = total / referenceTotal;
}
BENCHMARK(BM_HistoryTabOpensWithTenThousandTranscripts)->UseManualTime()->Unit(benchmark::kMillisecond);

// The user's first click on History in a window just opened, with 10,000 transcripts kept on disk (as a
// fresh start reads them), until the list has painted its first rows. Each iteration opens a new window on
// a new root store that reads the history file anew; the click goes to the sidebar's row.
void BM_HistoryTabFirstClickInFreshWindow(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  {
    SharedRegistry::Scope writing;
    fillHistory();
    Storage::FileWriter::flushAll();
  }
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto registry = std::make_unique<SharedRegistry::Scope>();
    auto shown = std::make_unique<ShownWindow>();
    QListWidget* sidebar = shown->window.appView()->sidebar();
    const QPoint row = sidebar->visualItemRect(sidebar->item(static_cast<int>(AppFeature::ActiveTab::history))).center();
    if (!QTest::qWaitForWindowExposed(&shown->window)) {
      state.SkipWithError("the settings window was not shown (is there a display?)");
      return;
    }
    // A person's first click comes some time after the window appears; what the window starts on being
    // shown (reading the history file in the background) may use that time.
    QTest::qWait(std::getenv("MURLA_BENCH_CLICK_AT_ONCE") ? 0 : 500);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, row);
    while (!shown->history()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PaintCounter counter;
    shown->history()->list()->viewport()->installEventFilter(&counter);
    shown->waitForRows(counter, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    state.PauseTiming();
    shown.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    registry.reset();
    state.ResumeTiming();
  }
  reportFrames(state, total);
}
BENCHMARK(BM_HistoryTabFirstClickInFreshWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchIterations(5));

// A dictation files a transcript while the History tab shows 10,000: until the new row is painted on top.
void BM_TranscriptArrivesWhileHistoryTabShown(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  SharedRegistry::Scope registry;
  fillHistory();
  ShownWindow shown;
  shown.store.send(AppFeature::setActiveTab{AppFeature::ActiveTab::history});
  PaintCounter counter;
  shown.history()->list()->viewport()->installEventFilter(&counter);
  shown.waitForRows(counter, 0);
  Shared<TranscriptionHistory> history(historyFileKey());
  double total = 0;
  int i = 0;
  for (auto _ : state) {
    Transcript filed = sampleTranscript(++i, std::chrono::system_clock::now());
    const Uuid id = filed.id;
    // Filed on another thread, as the dictation does; writing the file is not the window's cost.
    std::thread([&history, filed = std::move(filed)]() mutable {
      history.withLock([&](TranscriptionHistory& h) { (void)h.insertNewest(std::move(filed), kEntries); });
    }).join();
    const auto start = std::chrono::steady_clock::now();
    const int paints = counter.paints;
    while (shown.history()->rows()->transcript(0).id != id || counter.paints == paints)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  reportFrames(state, total);
}
BENCHMARK(BM_TranscriptArrivesWhileHistoryTabShown)->UseManualTime()->Unit(benchmark::kMillisecond);

// Between General and Transcription, after the first run (no onboarding sheet over the window). With
// postedEvents, the events the window's event loop handles before it paints (layout requests, shows) are
// handled too, as they are after a click; without, only the paint and the old page's deletion are timed.
void tabSwitches(benchmark::State& state, bool postedEvents) {
  ensureApplication({.ownHome = true});
  SharedRegistry::Scope registry;
  ShownWindow shown;
  auto& store = shown.store;
  auto& window = shown.window;
  bool general = false;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    store.send(AppFeature::setActiveTab{general ? AppFeature::ActiveTab::general : AppFeature::ActiveTab::transcription});
    general = !general;
    if (postedEvents) QCoreApplication::sendPostedEvents();
    window.repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  reportFrames(state, total);
}

// The first switch to a tab in a window just shown: its page is built, laid out and painted, with the
// events a click's event loop handles before painting.
void BM_TabSwitchFirstVisit(benchmark::State& state) {
  ensureApplication();
  SharedRegistry::Scope registry;
  double total = 0;
  for (auto _ : state) {
    auto shown = std::make_unique<ShownWindow>();
    const auto start = std::chrono::steady_clock::now();
    shown->store.send(AppFeature::setActiveTab{AppFeature::ActiveTab::transcription});
    QCoreApplication::sendPostedEvents();
    shown->window.repaint();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    shown.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  reportFrames(state, total);
}
BENCHMARK(BM_TabSwitchFirstVisit)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TabSwitch(benchmark::State& state) { tabSwitches(state, false); }
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond);

void BM_TabSwitchWithPostedEvents(benchmark::State& state) { tabSwitches(state, true); }
BENCHMARK(BM_TabSwitchWithPostedEvents)->Unit(benchmark::kMillisecond);

void BM_TrayMenuBuiltWithTenThousandTranscripts(benchmark::State& state) {
  ensureApplication({.ownHome = true});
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
