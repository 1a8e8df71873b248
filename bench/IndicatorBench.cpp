// Cost of the dictation indicator on the GUI thread: one orb frame (drawn up to 60 times a second while
// shown), a banner update for a growing live preview, and the card's shadow when the card changes size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "Murla/Features/SharedViews/MurlaIndicatorView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/Transcription/Views/TranscriptBanner.h"
#include "TestSupport/BenchApplication.h"

namespace {

void BM_OrbFrame(benchmark::State& state) {
  ensureApplication();
  MurlaIndicatorView orb(MurlaIndicatorView::Status::recording, Meter{0.2, 0.5}, 0.5, 34, 42);
  orb.resize(72, 72);
  double t = 0;
  orb.setClock([&] { return t; });
  QImage frame(72, 72, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    t += 1.0 / 60;
    frame.fill(Qt::transparent);
    orb.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_OrbFrame);

// One preview update: the text grows by a word and the banner lays itself out again.
void BM_BannerPreviewUpdate(benchmark::State& state) {
  ensureApplication();
  TranscriptBanner banner(nullptr, nullptr, nullptr);
  banner.setIconLookup(nullptr);
  TranscriptBannerContent content;
  content.orbStatus = MurlaIndicatorView::Status::recording;
  QString text;
  const int words = static_cast<int>(state.range(0));
  for (int i = 0; i < words; ++i) text += "word ";
  int update = 0;
  for (auto _ : state) {
    content.text = text + QString::number(++update);
    banner.setContent(content);
    benchmark::DoNotOptimize(banner.cardSize());
  }
}
BENCHMARK(BM_BannerPreviewUpdate)->Arg(20)->Arg(200)->Arg(2000);

// The card's shadow for a card of a new size (a cache miss), as when the preview grows by a line.
void BM_CardShadow(benchmark::State& state) {
  ensureApplication();
  QImage target(700, 300, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&target);
  int height = 60;
  for (auto _ : state) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(24, 14, 560, height), 20, 20);
    height = height == 156 ? 60 : height + 1;
    paintSoftShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.4f), 22, QPointF(0, 10));
  }
}
BENCHMARK(BM_CardShadow);

}  // namespace
