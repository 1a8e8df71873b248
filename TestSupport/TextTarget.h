#pragma once
// Drives the murla_text_target window process (TestSupport/TextTargetApp.cpp) from a test: starts it,
// waits until it is active, and collects the text it reports. Waiting runs the caller's Qt event loop.
#include <QProcess>
#include <QString>
#include <QStringList>

class TextTarget {
 public:
  // kind: "field", "area", "button" or "panel"; extra: further options (--text, --select, --title).
  explicit TextTarget(const QString& kind, const QStringList& extra = {});
  ~TextTarget();

  // Whether the window came up and reported itself active within the time limit.
  bool isReady() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The latest text the window reported.
  QString text();
  // Waits until the window reports exactly this text; false after timeoutMs.
  bool waitForText(const QString& expected, int timeoutMs = 5000);
  // Asks the window to bring itself to the front again, as a click into it would, and waits until it has
  // the keyboard: it says it is active and the X server has the focus on it.
  bool activate(int timeoutMs = 5000);
  // Gives the window the keyboard focus through the X server itself (as a click would), for when another
  // program took it more recently than this one's own request can undo. Asks again while a starting
  // program takes it back, until the window says it is active and the X server has the focus on it.
  bool takeFocus(int timeoutMs = 5000);

 private:
  void readLines();
  // Asks the window whether it is active now; false when it does not answer.
  bool isActive();
  // The window's X windows, and whether one of them has the X focus while the window says it is active.
  QList<QByteArray> windows() const;
  bool hasKeyboard(const QList<QByteArray>& windows);
  QProcess process_;
  int pid_ = 0;
  QString text_;
  bool active_ = false;
  int stateAnswers_ = 0;
};
