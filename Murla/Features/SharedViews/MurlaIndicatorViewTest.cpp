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

// The welcome page's orb: idle, magnified 3.2 times, a few hundred pixels square. Each frame wakes another
// thread once and the GUI thread once (before, Qt's raster engine spread the frame's large fills over
// its thread pool: about a hundred wake-ups a frame).
TEST(MurlaIndicatorViewTest, AFrameOfTheMagnifiedOrbWakesAnotherThreadOnlyOnce) {
  for (QColor backdrop : {QColor(), QColor(30, 30, 32)}) {
    SCOPED_TRACE(backdrop.isValid() ? "on a backdrop" : "translucent");
    MurlaIndicatorView orb(MurlaIndicatorView::Status::idle, Meter{}, 1, 34, 42);
    orb.setMagnification(3.2);
    orb.setBackdrop(backdrop);
    orb.resize(320, 320);
    double t = 1000;
    orb.setClock([&t] { return t; });
    QImage image(orb.size(), QImage::Format_ARGB32_Premultiplied);
    // The layers' images are painted in the first frames.
    for (int i = 0; i < 5; ++i, t += 1.0 / 15) orb.render(&image);
    constexpr int frames = 30;
    const double before = wakeUps();
    for (int i = 0; i < frames; ++i, t += 1.0 / 15) orb.render(&image);
    EXPECT_LE((wakeUps() - before) / frames, 4.0);
  }
}

}  // namespace indicator_view_test
