// Time to insert a text into another application's text field by each way the text-insertion service
// has: clipboard paste, typing through the keyboard layout, and accessibility insertion (the review
// paste's direct path, without its fixed 0.12 s focus-settling wait). Measured from the call until the
// field (a separate Qt process) reports the whole text. Needs the test desktop: an X display, and the
// AT-SPI bus for the accessibility case (scripts/test-stack.sh; QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"
#include "Murla/Platform/Accessibility/AtspiAccessibility.h"
#include "Murla/Platform/Clipboard/QtClipboard.h"
#include "Murla/Platform/FocusWindow/X11FocusWindows.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "TestSupport/TextTarget.h"

namespace {

enum class Method { clipboard, typing, accessibility };

// Dictation-like text of `characters` code points: mostly ASCII with a few accented letters.
QString sample(int characters) {
  const QString sentence = QString::fromUtf8("The quick brown fox jumps over the lazy dog, café naïve. ");
  QString text;
  while (text.size() < characters) text += sentence;
  return text.left(characters);
}

// A clock whose waits end at once: leaves out the review paste's fixed settling waits.
Clock immediateClock() {
  Clock clock = Clock::live();
  clock.sleep = [](std::chrono::nanoseconds, std::stop_token) { return true; };
  return clock;
}

// Sleeps until the target reports something (a busy wait would take the target's processor).
bool waitForText(TextTarget& target, const QString& expected) {
  QElapsedTimer limit;
  limit.start();
  QTimer tick;  // wakes the wait at least this often
  tick.start(50);
  while (target.text() != expected) {
    if (limit.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void insert(benchmark::State& state, Method method) {
  if (QGuiApplication::platformName() != "xcb") {
    state.SkipWithError("needs an X display (scripts/test-stack.sh)");
    return;
  }
  auto keys = std::make_shared<X11KeyPoster>();
  auto accessibility = method == Method::accessibility ? std::make_shared<AtspiAccessibility>() : nullptr;
  if (accessibility && (!accessibility->isAvailable() || !std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))) {
    state.SkipWithError("needs the AT-SPI bus (scripts/test-stack.sh)");
    return;
  }
  PasteboardPlatform platform;
  platform.makeClipboard = [] { return std::make_unique<QtClipboard>(); };
  platform.keys = keys;
  platform.windows = std::make_shared<X11FocusWindows>();
  platform.accessibility = accessibility;
  platform.clock = method == Method::accessibility ? immediateClock() : Clock::live();
  platform.settings = [method] { return PasteSettings{method != Method::typing, false}; };
  PasteboardClientLive service(std::move(platform));

  const QString text = sample(static_cast<int>(state.range(0)));
  const std::string utf8 = text.toStdString();
  for (auto _ : state) {
    TextTarget target("field");
    if (!target.isReady()) {
      state.SkipWithError("the text target did not start");
      return;
    }
    if (method == Method::accessibility) {
      // Wait until the target is on the accessibility bus, then capture its field.
      QElapsedTimer limit;
      limit.start();
      while (!accessibility->focusedElement(target.pid()) && limit.elapsed() < 5000) QTest::qWait(20);
      service.captureFocusTarget();
    }
    QElapsedTimer timer;
    timer.start();
    if (method == Method::accessibility) (void)service.pasteToCapturedTarget(utf8);
    else service.paste(utf8);
    if (!waitForText(target, text)) {
      state.SkipWithError("the text did not arrive");
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    QTest::qWait(20);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ClipboardPaste(benchmark::State& state) { insert(state, Method::clipboard); }
void BM_Typing(benchmark::State& state) { insert(state, Method::typing); }
void BM_AccessibilityInsertion(benchmark::State& state) { insert(state, Method::accessibility); }

BENCHMARK(BM_ClipboardPaste)->Arg(50)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typing)->Arg(50)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccessibilityInsertion)->Arg(50)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
