// Shows the About page in a plain window, for looking at it by hand:
//
//   murla_about_preview [--dark] [--no-feed | --feed URL]
//
// By default a fake update server on 127.0.0.1 offers a release 99.0 with notes, so "Check for Updates"
// walks through the update windows; --no-feed behaves as a build without an update feed. Links open
// through xdg-open as in the application. The automatic-check switch writes the real updater.json of
// the current user (set HOME or XDG_CONFIG_HOME to keep it elsewhere).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <memory>

#include "Murla/Features/About/AboutView.h"
#include "Murla/Features/About/CheckForUpdatesView.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/About/UpdateWindow.h"
#include "TestSupport/FakeUpdateFeed.h"
#include "TestSupport/ViewPalettes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  std::unique_ptr<FakeUpdateFeed> fake;
  Updater::Config config;
  if (args.contains("--no-feed")) {
    config.feedUrl = "";
  } else if (const qsizetype at = args.indexOf("--feed"); at >= 0 && at + 1 < args.size()) {
    config.feedUrl = args[at + 1].toStdString();
  } else {
    fake = std::make_unique<FakeUpdateFeed>();
    fake->setRelease("99.0", "## What's new in 99.0\n\n- Much faster start\n- A **new** look\n\n"
                             "[Full release notes](https://murla.example/99.0)\n");
    config.feedUrl = fake->feedUrl();
  }
  if (args.contains("--dark")) app.setPalette(ViewPalettes::dark());
  else app.setPalette(ViewPalettes::light());

  const LinkOpener opener = LinkOpener::live(QProcessEnvironment::systemEnvironment());
  auto updater = std::make_shared<Updater>(config);
  CheckForUpdatesViewModel model(updater, std::make_unique<UpdateWindow>(opener));
  updater->start();

  QMainWindow window;
  window.setWindowTitle("About");
  // The tray menu's item, as the tray will show it.
  window.menuBar()->addMenu("Murla")->addAction(new CheckForUpdatesView(model, &window));
  window.setCentralWidget(new AboutView(model, opener));
  window.resize(700, 700);
  window.show();
  return app.exec();
}
