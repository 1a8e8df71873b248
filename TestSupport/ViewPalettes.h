#pragma once
// Light and dark palettes for view tests and previews, so both appearances are drawn on any desktop
// theme. The dark one uses Murla's own dark background and surface colours.
#include <QApplication>
#include <QPalette>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>

#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace ViewPalettes {

inline QPalette light() {
  QPalette p(QColor(236, 236, 236));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, QColor(20, 20, 20));
  p.setColor(QPalette::WindowText, QColor(20, 20, 20));
  p.setColor(QPalette::ButtonText, QColor(20, 20, 20));
  p.setColor(QPalette::PlaceholderText, QColor(110, 110, 115));
  return p;
}

inline QPalette dark() {
  QPalette p(Color::darkSurfaceRaised(), Color::darkBackground());
  p.setColor(QPalette::Base, Color::darkSurface());
  p.setColor(QPalette::AlternateBase, Color::darkSurfaceRaised());
  p.setColor(QPalette::Text, QColor(235, 235, 240));
  p.setColor(QPalette::WindowText, QColor(235, 235, 240));
  p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
  p.setColor(QPalette::PlaceholderText, QColor(150, 150, 160));
  p.setColor(QPalette::Link, QColor(110, 165, 255));
  return p;
}

// Saves the widget's window as <folder>/<name>.png (the folder made first).
inline bool saveScreenshot(QWidget& widget, const std::filesystem::path& folder, const QString& name) {
  std::filesystem::create_directories(folder);
  return widget.window()->grab().save(QString::fromStdString((folder / (name.toStdString() + ".png")).string()));
}

// A real pointer click through the X server's XTest extension (xdotool), at a global position.
inline bool xtestClick(QPoint global) {
  return QProcess::execute("xdotool", {"mousemove", QString::number(global.x()), QString::number(global.y()),
                                       "click", "1"}) == 0;
}

}  // namespace ViewPalettes
