#pragma once
// The one QApplication of a benchmark program, made by the first call and kept until the program ends;
// later calls (and their options) change nothing. Without a DISPLAY it draws offscreen.
//   ownHome    the program gets a home folder of its own first (TemporaryHome), so that the settings and
//              history files the views write are nobody's; removed when the program ends
//   offscreen  draws offscreen even where a display is set
//
//   ensureApplication();                    // or ensureApplication({.ownHome = true})
#include <errno.h>  // program_invocation_short_name

#include <QApplication>
#include <cstdlib>
#include <optional>

#include "TestSupport/TemporaryHome.h"

struct BenchApplicationOptions {
  bool ownHome = false;
  bool offscreen = false;
};

inline void ensureApplication(BenchApplicationOptions options = {}) {
  static std::optional<TemporaryHome> home;
  static QApplication* app = [&] {
    if (options.offscreen || !std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (options.ownHome) home.emplace();
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}
