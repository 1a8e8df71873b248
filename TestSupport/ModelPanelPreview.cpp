// The model panels and the history list on their own, on the live services, to try by hand:
//
//   murla_model_panel_preview [--dark]
//
// Three tabs: the transcription model panel, the refine model list and the History tab. The models come
// from $HF_ENDPOINT (the public hub when unset) into the user's data folder, exactly as the application
// keeps them, and a selection is stored in the user's settings; "Show in File Manager" asks the desktop's
// file manager. The History tab shows, replays, copies and deletes the user's own kept transcripts.
// --dark draws everything in the dark palette. Close the window to quit.
#include <QApplication>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

#include "Murla/Clients/AudioPlayer/AudioPlayerClient.h"
#include "Murla/Clients/FileViewer/FileViewer.h"
#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "Murla/Clients/Transcription/Parakeet/ParakeetClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Clients/Transcription/WhisperBackendLive.h"
#include "Murla/Features/History/Views/HistoryView.h"
#include "Murla/Features/Settings/ModelDownload/Views/ModelDownloadView.h"
#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"

namespace {

QScrollArea* scrolling(QWidget* panel) {
  auto* area = new QScrollArea;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->addWidget(panel);
  column->addStretch(1);
  area->setWidget(content);
  area->setWidgetResizable(true);
  return area;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool dark = argc > 1 && std::strcmp(argv[1], "--dark") == 0;

  Dependencies dependencies;
  dependencies.set(TranscriptionClient::live(std::make_shared<TranscriptionClientLive>(
      std::make_shared<WhisperBackendLive>(), std::make_shared<ParakeetClient>(), nullptr)));
  dependencies.set(FileViewer::live());
  dependencies.set(RefineModelDownloadClient::live());
  dependencies.set(AudioPlayerClient::live());
  dependencies.set(PasteboardClientLive::live());
  dependencies.set(TranscriptPersistenceClient::live());
  QtMainExecutor executor;
  using Models = ModelDownloadFeature;
  Store<Models::State, Models::Action> models(Models::State{}, &Models::reduce, executor, dependencies);
  using Refine = RefineModelDownloadFeature;
  Store<Refine::State, Refine::Action> refine(Refine::State{}, &Refine::reduce, executor, dependencies);
  Store<HistoryFeature::State, HistoryFeature::Action> history(HistoryFeature::State{}, &HistoryFeature::reduce,
                                                               executor, dependencies);

  QTabWidget window;
  window.setWindowTitle(QStringLiteral("Murla panels"));
  if (dark) window.setPalette(darkAppearancePalette(window.palette()));
  window.addTab(scrolling(new ModelDownloadView(models.view())), QStringLiteral("Transcription Model"));
  window.addTab(scrolling(new RefineCuratedList(refine.view())), QStringLiteral("Refine Models"));
  window.addTab(new HistoryView(history.view()), QStringLiteral("History"));
  window.resize(560, 720);
  window.show();
  return app.exec();
}
