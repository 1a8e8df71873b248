#include "TestSupport/TextTarget.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

TextTarget::TextTarget(const QString& kind, const QStringList& extra) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(MURLA_TEXT_TARGET_PATH, QStringList{"--kind", kind} + extra);
  if (!process_.waitForStarted(5000)) return;
  // Generous: a window manager on a loaded machine can take seconds to make a new window active.
  (void)QTest::qWaitFor([&] {
    readLines();
    return pid_ > 0;
  }, 20000);
}

TextTarget::~TextTarget() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) process_.kill();
  process_.waitForFinished(1000);
}

void TextTarget::readLines() {
  while (process_.canReadLine()) {
    const QByteArray line = process_.readLine().trimmed();
    const int space = line.indexOf(' ');
    if (space < 0) continue;
    const QByteArray word = line.left(space);
    const QJsonDocument doc = QJsonDocument::fromJson("[" + line.mid(space + 1) + "]");
    const QString value = doc.array().at(0).toString();
    if (word == "ready") pid_ = value.toInt();
    else if (word == "text") text_ = value;
    else if (word == "focus") active_ = value == "in";
  }
}

QString TextTarget::text() {
  readLines();
  return text_;
}

bool TextTarget::waitForText(const QString& expected, int timeoutMs) {
  return QTest::qWaitFor([&] { return text() == expected; }, timeoutMs);
}

bool TextTarget::activate(int timeoutMs) {
  readLines();
  active_ = false;
  process_.write("activate\n");
  return QTest::qWaitFor([&] {
    readLines();
    return active_;
  }, timeoutMs);
}

bool TextTarget::takeFocus(int timeoutMs) {
  const auto output = [](const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    xdotool.waitForFinished(5000);
    return xdotool.readAllStandardOutput().trimmed();
  };
  const QList<QByteArray> windows = output({"search", "--onlyvisible", "--pid", QString::number(pid_)}).split('\n');
  const auto hasFocus = [&] {
    readLines();
    const QByteArray focused = output({"getwindowfocus"});
    return active_ && !focused.isEmpty() && windows.contains(focused);
  };
  if (hasFocus()) return true;
  active_ = false;
  // A program that is still starting may take the focus back after our request: ask again each second
  // until the window both says it has the focus and the X server agrees.
  QElapsedTimer elapsed;
  elapsed.start();
  do {
    for (const QByteArray& id : windows) {
      if (!id.isEmpty()) QProcess::execute("xdotool", {"windowfocus", QString::fromLatin1(id)});
    }
    if (QTest::qWaitFor(hasFocus, std::min<qint64>(1000, std::max<qint64>(0, timeoutMs - elapsed.elapsed()))))
      return true;
  } while (elapsed.elapsed() < timeoutMs);
  return false;
}
