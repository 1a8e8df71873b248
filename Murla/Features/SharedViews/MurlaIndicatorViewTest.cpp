#include "Murla/Features/SharedViews/MurlaIndicatorView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>

namespace indicator_view_test {

// Voluntary context switches summed over the threads of this process: each is a thread that waited for
// something and was woken.
double wakeUps() {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stod(line.substr(line.find(':') + 1));
  }
  return total;
}

// Each frame of the orb wakes another thread once and the GUI thread once, at the welcome page's size
// (magnified 3.2 times, a few hundred pixels square) as at the transcript banner's (before, Qt's raster
// engine spread the layers' antialiased fills over its thread pool: about ten wake-ups a frame for the
// banner's, dozens for the welcome page's).
TEST(MurlaIndicatorViewTest, AFrameWakesAnotherThreadOnlyOnce) {
  struct Case {
    const char* name;
    double scale, magnification;
    int side;
    QColor backdrop;
    double mostWakeUpsPerFrame;
  };
  for (const Case& c : {Case{"welcome orb, translucent", 1, 3.2, 320, QColor(), 4},
                        Case{"welcome orb on a backdrop", 1, 3.2, 320, QColor(30, 30, 32), 4},
                        Case{"banner orb", 0.5, 1, 72, QColor(), 4}}) {
    SCOPED_TRACE(c.name);
    MurlaIndicatorView orb(MurlaIndicatorView::Status::recording, Meter{0.3, 0.5}, c.scale, 34, 42);
    orb.setMagnification(c.magnification);
    orb.setBackdrop(c.backdrop);
    orb.resize(c.side, c.side);
    double t = 1000;
    orb.setClock([&t] { return t; });
    QImage image(orb.size(), QImage::Format_ARGB32_Premultiplied);
    // The layers' images are painted in the first frames.
    for (int i = 0; i < 5; ++i, t += 1.0 / 15) orb.render(&image);
    constexpr int frames = 30;
    const double before = wakeUps();
    for (int i = 0; i < frames; ++i, t += 1.0 / 15) orb.render(&image);
    EXPECT_LE((wakeUps() - before) / frames, c.mostWakeUpsPerFrame);
  }
}

}  // namespace indicator_view_test
