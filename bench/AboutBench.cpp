// Cost of the About page on the GUI thread: rendering a long changelog (Markdown to HTML to a laid-out
// text document) and building the About page up to its first painted frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <string>

#include "Murla/Features/About/AboutView.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/About/MarkdownView.h"
#include "TestSupport/BenchApplication.h"

namespace {

// About 500 KB of changelog: releases with headings, lists, links and emphasis.
std::string longChangelog() {
  std::string text = "# Changelog\n\n";
  for (int release = 0; text.size() < 500'000; ++release) {
    text += "## 1." + std::to_string(release) + ".0\n\n";
    for (int item = 0; item < 12; ++item)
      text += "- Item " + std::to_string(item) + ": a **fix** for the `indicator` and [details](https://murla.example/" +
              std::to_string(release) + "/" + std::to_string(item) + ")\n";
    text += "\nA paragraph describing the release in some detail, so the text wraps over a few lines.\n\n";
  }
  return text;
}

LinkOpener noOpener() {
  LinkOpener opener;
  opener.open = [](const std::string&) { return false; };
  return opener;
}

void BM_RenderChangelog500KB(benchmark::State& state) {
  ensureApplication();
  const std::string text = longChangelog();
  MarkdownView view(noOpener());
  view.resize(520, 560);
  for (auto _ : state) {
    view.showMarkdown(text);
    benchmark::DoNotOptimize(view.document()->size().height());  // forces the layout
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RenderChangelog500KB)->Unit(benchmark::kMillisecond);

void BM_AboutTabToFirstPaint(benchmark::State& state) {
  ensureApplication();
  Updater::Config config;
  config.feedUrl = "";
  config.preferencesFile = std::nullopt;
  CheckForUpdatesViewModel model(std::make_shared<Updater>(config), nullptr);
  QImage frame(700, 700, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    AboutView about(model, noOpener());
    about.resize(700, 700);
    about.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_AboutTabToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
