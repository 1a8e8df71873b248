// Cost of the History tab with a long history (10,000 kept transcripts): opening it until the first rows
// are painted, one frame of scrolling through it, and a transcript filed while it is shown (the row
// inserted on top, the list laid out again and painted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <memory>
#include <thread>

#include "Murla/Features/History/Views/HistoryListView.h"
#include "Murla/Features/History/Views/HistoryView.h"
#include "Murla/Features/History/Views/TranscriptListModel.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "TestSupport/BenchApplication.h"
#include "TestSupport/SampleTranscripts.h"

namespace {

using namespace std::chrono_literals;
using HistoryStore = Store<HistoryFeature::State, HistoryFeature::Action>;

constexpr int kEntries = 10000;

// The shared history filled once with kEntries transcripts.
void fillHistory() {
  static bool filled = [] {
    std::vector<Transcript> entries;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < kEntries; ++i) entries.push_back(sampleTranscript(i, now));
    Shared<TranscriptionHistory>(historyFileKey()).set({std::move(entries)});
    return true;
  }();
  (void)filled;
}

// Counts paints of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct Shown {
  QtMainExecutor main;
  HistoryStore store{HistoryFeature::State{}, &HistoryFeature::reduce, main};
  HistoryView view{store.view()};
  PaintCounter counter;

  Shown() {
    view.list()->viewport()->installEventFilter(&counter);
    view.resize(560, 700);
    view.show();
    waitForPaint();
  }
  void waitForPaint() {
    const int before = counter.paints;
    while (counter.paints == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  void waitUntilLaidOut() {
    while (!view.list()->rowRect(view.rows()->rowCount() - 1).isValid())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

void BM_OpenHistoryToFirstPaintedRows(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  fillHistory();
  for (auto _ : state) {
    auto shown = std::make_unique<Shown>();
    state.PauseTiming();
    shown.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenHistoryToFirstPaintedRows)->Unit(benchmark::kMillisecond);

// One frame of scrolling: the list moves by a third of its height and paints; top to bottom, then again.
void BM_ScrollFrame(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  fillHistory();
  Shown shown;
  shown.waitUntilLaidOut();
  QScrollBar* bar = shown.view.list()->verticalScrollBar();
  const int step = shown.view.list()->viewport()->height() / 3;
  for (auto _ : state) {
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + step);
    shown.view.list()->viewport()->repaint();
  }
  state.counters["rows"] = shown.view.rows()->rowCount();
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMicrosecond);

// A dictation files a transcript while the list is shown: the oldest is trimmed, the new row appears on
// top, the list is laid out again (heights kept) and painted.
void BM_TranscriptArrivesWhileShown(benchmark::State& state) {
  ensureApplication({.ownHome = true});
  fillHistory();
  Shown shown;
  shown.waitUntilLaidOut();
  Shared<TranscriptionHistory> history(historyFileKey());
  int i = 0;
  for (auto _ : state) {
    // Filed on another thread, as the dictation does; writing the file is not the view's cost.
    state.PauseTiming();
    Transcript filed = sampleTranscript(++i, std::chrono::system_clock::now());
    const Uuid id = filed.id;
    const int paints = shown.counter.paints;
    std::thread([&history, filed = std::move(filed)]() mutable {
      history.withLock([&](TranscriptionHistory& h) { (void)h.insertNewest(std::move(filed), kEntries); });
    }).join();
    state.ResumeTiming();
    while (shown.view.rows()->transcript(0).id != id) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    shown.waitUntilLaidOut();
    while (shown.counter.paints == paints) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}
BENCHMARK(BM_TranscriptArrivesWhileShown)->Unit(benchmark::kMillisecond);

}  // namespace
