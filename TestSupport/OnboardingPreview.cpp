// Shows the first-run onboarding over a stand-in settings window, for looking at it by hand:
//
//   murla_onboarding_preview [--dark] [--fail-download]
//
// The root feature is the real one; the permissions are fake and granted by "Grant", and the refine
// model download is fake: it runs for about four seconds, then succeeds (or fails, with
// --fail-download). Skip or Done completes the first run in the settings file of the current user (set
// HOME to keep it elsewhere); setting it back to false shows the sheet again.
#include <QApplication>
#include <QTimer>

#include "TestSupport/OnboardingRig.h"
#include "TestSupport/ViewPalettes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  app.setPalette(args.contains("--dark") ? ViewPalettes::dark() : ViewPalettes::light());
  const bool fail = args.contains("--fail-download");

  OnboardingRig rig(Clock::live());
  rig.services.grantOnRequest = true;
  int reported = 0;
  QTimer downloadTicks;
  QObject::connect(&downloadTicks, &QTimer::timeout, [&] {
    if (rig.services.download.started() == 0 || reported > 40) return;
    if (++reported <= 40) rig.services.download.report(reported / 40.0);
    if (reported == 40) rig.services.download.finish(fail ? std::optional<std::string>("Could not reach the model server")
                                                          : std::nullopt);
  });
  downloadTicks.start(100);
  rig.window.show();
  return app.exec();
}
