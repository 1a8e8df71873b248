// Murla's entry: one application that stays running without windows, started once per user (a second
// launch asks the running one to show itself and ends). Quit with SIGINT, SIGTERM or SIGHUP (Ctrl+C in
// its terminal, the end of the session); the recording service is cleaned up first, a dictation being
// transcribed is filed, and the stored files are written last. The same signal once more ends the wait
// for that dictation at once.
#include <QApplication>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "Murla/App/Shell/LiveServices.h"
#include "Murla/App/Shell/MurlaAppDelegate.h"
#include "Murla/App/Shell/SingleInstance.h"
#include "Murla/Clients/Relaunch/RelaunchClientLive.h"
#include "Murla/Platform/KeyboardLayout/X11KeyLabeler.h"
#include "MurlaCore/Keys/KeyCaps.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/MadeOnFirstUse.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/LeftoverRecordings.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
  const char byte = static_cast<char>(number);
  [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP end the event loop normally, so that everything is cleaned up. The same
// signal again while the quit waits for a dictation ends that wait (Ctrl+C twice); another one does not,
// as the end of a session sends SIGTERM and SIGHUP together.
void quitOnSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [first = 0]() mutable {
    char byte = 0;
    if (::read(signalPipe[0], &byte, 1) != 1) return;
    const int number = byte;
    if (first != 0 && number != first) {
      MurlaLog::app().notice("Signal %ld while quitting on signal %ld: going on with the quit",
                             static_cast<std::int64_t>(number), static_cast<std::int64_t>(first));
      return;
    }
    MurlaLog::app().notice(first == 0 ? "Quitting on a signal" : "Quitting at once on the same signal again");
    first = number;
    QApplication::exit(0);  // not quit(): that asks the windows to close first, and the settings window refuses
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const auto processStart = std::chrono::steady_clock::now();
  // What the user started us with: programs we start later get this, not what we change for ourselves.
  QProcessEnvironment userEnvironment = QProcessEnvironment::systemEnvironment();
  userEnvironment.remove(loginLaunchVariable);
  userEnvironment.remove(relaunchOfVariable);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Murla");
  QApplication::setQuitOnLastWindowClosed(false);

  // A relaunch waits for the instance that started it to end, then takes its place.
  if (const char* previous = std::getenv(relaunchOfVariable)) {
    const qint64 pid = QString(previous).toLongLong();
    ::unsetenv(relaunchOfVariable);
    if (pid > 0 && !SingleInstance::waitForProcessToEnd(pid, 30000))
      MurlaLog::app().error("The previous instance %ld did not end; starting anyway", static_cast<std::int64_t>(pid));
  }

  // Claimed before anything reads or writes the stored files (the delegate opens the settings).
  SingleInstance instance = SingleInstance::forCurrentUser();
  MurlaAppDelegate* running = nullptr;  // later launches are heard only once the event loop runs
  switch (instance.claim([&running] { if (running) running->applicationShouldHandleReopen(); })) {
    case SingleInstance::Claim::handedOver:
      MurlaLog::app().notice("Murla is already running; asked it to show itself");
      return 0;
    case SingleInstance::Claim::unreachable:
      // Never a second instance writing the same settings and history: this one ends, and says why.
      MurlaLog::app().error("Murla is already running but does not answer; not starting a second instance");
      std::fprintf(stderr,
                   "Murla is already running for this user but could not be asked to show itself.\n"
                   "Quit the running Murla (or end its process) and start Murla again.\n");
      return 1;
    case SingleInstance::Claim::running: break;
  }
  MurlaAppDelegate delegate(userEnvironment, processStart);
  running = &delegate;
  // Only one instance runs from here on: recordings in our temporary folder are an earlier one's.
  if (auto folder = PrivateTempDirectory::path()) LeftoverRecordings::remove(*folder);
  quitOnSignals(app);
  // Stored keys are places on the keyboard: their caps show what they type in the layout in use. The
  // layout is read when the first cap is asked for (the windows come once the hotkey is live), not on
  // the hotkey's way.
  struct LayoutLabels {
    LayoutLabels() {
      auto labeler = std::make_shared<MadeOnFirstUse<X11KeyLabeler>>([] { return X11KeyLabeler::open(); });
      KeyLayoutLabels::install([labeler](KeyboardKey key) -> std::optional<std::string> {
        const auto& made = labeler->get();
        return made ? made->label(key) : std::nullopt;
      });
    }
    ~LayoutLabels() { KeyLayoutLabels::install(nullptr); }
  } layoutLabels;
  QObject::connect(&app, &QApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
  delegate.applicationDidFinishLaunching();
  const int status = QApplication::exec();
  // The settings and the history are written on threads of their own: the last changes reach the disk
  // before we end, and before a relaunched instance, which waits for us to end, reads them.
  Storage::FileWriter::flushAll();
  return status;
}
