// Cost of the onboarding sheet on the GUI thread: Continue to the next page until that page is painted
// (its orb included), and the processor time the welcome page's animated orb takes per second on screen.
// Runs on Qt's offscreen platform: what is measured is our building and painting, not the X server's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <ctime>

#include "Murla/Features/Onboarding/Views/OnboardingParts.h"
#include "Murla/Features/Onboarding/Views/OnboardingView.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/BenchApplication.h"
#include "bench/BenchQuick.h"

namespace {

using F = OnboardingFeature;

// A store that takes every action and does nothing with it: the pages' own cost only.
struct QuietRoot {
  SharedRegistry::Scope registry;
  QtMainExecutor executor;
  Store<F::State, F::Action> store{F::State{}, [](F::State&, const F::Action&) { return Effect<F::Action>::none(); },
                                   executor};
};

void BM_ContinuePainted(benchmark::State& state) {
  ensureApplication({.offscreen = true});
  QuietRoot root;
  OnboardingView sheet(root.store.view());
  sheet.setStepAnimationDuration(std::chrono::milliseconds(0));
  sheet.show();
  QApplication::processEvents();
  QImage frame(OnboardingView::size, QImage::Format_ARGB32_Premultiplied);
  const auto from = static_cast<OnboardingView::Step>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    while (sheet.step() != from) (sheet.step() < from ? sheet.continueButton() : sheet.backButton())->click();
    QApplication::processEvents();
    state.ResumeTiming();
    sheet.continueButton()->click();
    sheet.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ContinuePainted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One frame of the welcome page's orb alone: idle, magnified 3.2 times, in the room the page gives it.
void BM_WelcomeOrbFrame(benchmark::State& state) {
  ensureApplication({.offscreen = true});
  OrbSlot slot(110, 8, 3.2, false, nullptr);
  MurlaIndicatorView* orb = slot.orb();
  double t = 0;
  orb->setClock([&] { return t; });
  QImage frame(orb->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    t += 1.0 / 60;
    frame.fill(Qt::transparent);
    orb->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["side_px"] = orb->width();
}
BENCHMARK(BM_WelcomeOrbFrame);

// One second of the welcome page on screen, its orb animating; the counter is the processor time used.
void BM_WelcomeOrbCpuPerSecond(benchmark::State& state) {
  ensureApplication({.offscreen = true});
  QuietRoot root;
  OnboardingView sheet(root.store.view());
  sheet.show();
  QApplication::processEvents();
  double cpuSeconds = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    cpuSeconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  }
  state.counters["cpu_ms_per_s"] = benchmark::Counter(cpuSeconds * 1000 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WelcomeOrbCpuPerSecond)->Iterations(benchIterations(2))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
