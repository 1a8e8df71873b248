#pragma once
// A GTK text editor (mousepad) with its accessibility on, as on any desktop, for tests and benchmarks
// that dictate into a real application: its accessible tree answers slowly, which is what a dictation
// must not wait on.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "Murla/Platform/Accessibility/AtspiAccessibility.h"

// Runs a program to its end; its standard output, trimmed.
QByteArray programOutput(const QString& program, const QStringList& args);

class GtkEditor {
 public:
  GtkEditor();
  ~GtkEditor();
  GtkEditor(const GtkEditor&) = delete;
  GtkEditor& operator=(const GtkEditor&) = delete;

  // Whether its window came up.
  bool isReady() const { return !window_.isEmpty(); }
  int pid() const { return static_cast<int>(process_.processId()); }
  // Gives its window the keyboard focus and waits until it has it.
  bool focus();
  // The text of its focused text view, read over accessibility.
  QString text();

 private:
  QProcess process_;
  QString window_;
  AtspiAccessibility accessibility_;
};
