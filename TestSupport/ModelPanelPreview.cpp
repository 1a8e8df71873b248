// The transcription model panel on its own, on the live services, to try by hand:
//
//   murla_model_panel_preview [--dark]
//
// The models come from $HF_ENDPOINT (the public hub when unset) into the user's data folder, exactly
// as the application keeps them, and a selection is stored in the user's settings; "Show in File Manager"
// asks the desktop's file manager. --dark draws the panel in the dark palette. Close the window to quit.
#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstring>

#include "Murla/Clients/Transcription/ParakeetClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Clients/Transcription/WhisperBackendLive.h"
#include "Murla/Features/Settings/ModelDownload/Views/ModelDownloadView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Platform/FileViewer/FileViewer.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool dark = argc > 1 && std::strcmp(argv[1], "--dark") == 0;

  using F = ModelDownloadFeature;
  Dependencies dependencies;
  dependencies.set(TranscriptionClient::live(std::make_shared<TranscriptionClientLive>(
      std::make_shared<WhisperBackendLive>(), std::make_shared<ParakeetClient>(), nullptr)));
  dependencies.set(FileViewer::live());
  QtMainExecutor executor;
  Store<F::State, F::Action> store(F::State{}, &F::reduce, executor, dependencies);

  QScrollArea window;
  window.setWindowTitle(QStringLiteral("Transcription Model"));
  if (dark) window.setPalette(darkAppearancePalette(window.palette()));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->addWidget(new ModelDownloadView(store.view()));
  window.setWidget(content);
  window.setWidgetResizable(true);
  window.resize(560, 720);
  window.show();
  return app.exec();
}
