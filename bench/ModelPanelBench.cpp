// Cost of the transcription model panel on the GUI thread: building and drawing the expanded panel (every
// catalogue card), and one download progress report going through the reducer into the shown panel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"
#include "Murla/Features/Settings/ModelDownload/Views/ModelDownloadView.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/BenchApplication.h"
#include "TestSupport/ManualExecutor.h"
#include "TestSupport/TemporaryHome.h"

namespace {

using F = ModelDownloadFeature;

// The whole catalogue listed and shown, one model downloading.
F::State expandedState() {
  F::State state;
  for (const auto& entry : CuratedModels::catalog()) state.availableModels.push_back({entry.internalName, false});
  state.curatedModels = CuratedModels::markDownloaded(CuratedModels::catalog(), state.availableModels);
  state.showAllModels = true;
  state.isDownloading = true;
  state.downloadingModelName = "tiny";
  return state;
}

// The feature's real store over the expanded state, in a home of its own.
struct PanelStore {
  PanelStore() { ensureApplication(); }
  TemporaryHome home;
  SharedRegistry::Scope registry;
  ManualExecutor main;
  Store<F::State, F::Action> store{expandedState(), &F::reduce, main};
};

void BM_ShowExpandedPanel(benchmark::State& state) {
  PanelStore panel;
  QImage frame(500, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    ModelDownloadView view(panel.store.view());
    view.resize(500, 900);
    view.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ShowExpandedPanel)->Unit(benchmark::kMillisecond);

void BM_ProgressReport(benchmark::State& state) {
  PanelStore panel;
  Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.selectedModel = "tiny"; });
  ModelDownloadView view(panel.store.view());
  view.resize(500, 900);
  view.show();
  QCoreApplication::processEvents();
  double fraction = 0;
  for (auto _ : state) {
    fraction = fraction >= 1 ? 0 : fraction + 0.001;
    panel.store.send(F::downloadProgress{fraction});
    QCoreApplication::processEvents();  // the bootstrap change reaches the view through the event loop
  }
}
BENCHMARK(BM_ProgressReport)->Unit(benchmark::kMicrosecond);

}  // namespace
