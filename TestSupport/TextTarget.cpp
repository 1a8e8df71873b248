#include "TestSupport/TextTarget.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "TestSupport/ChildProcesses.h"

TextTarget::TextTarget(const QString& kind, const QStringList& extra) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  ChildProcesses::endWithTest(process_);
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
    else if (word == "state") {
      active_ = value == "in";
      ++stateAnswers_;
    }
  }
}

bool TextTarget::isActive() {
  readLines();
  const int answers = stateAnswers_;
  process_.write("state\n");
  return QTest::qWaitFor([&] {
    readLines();
    return stateAnswers_ > answers;
  }, 5000) && active_;
}

QString TextTarget::text() {
  readLines();
  return text_;
}

bool TextTarget::waitForText(const QString& expected, int timeoutMs) {
  return QTest::qWaitFor([&] { return text() == expected; }, timeoutMs);
}

namespace {

QByteArray xdotoolOutput(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start("xdotool", arguments);
  xdotool.waitForFinished(5000);
  return xdotool.readAllStandardOutput().trimmed();
}

}  // namespace

QList<QByteArray> TextTarget::windows() const {
  return xdotoolOutput({"search", "--onlyvisible", "--pid", QString::number(pid_)}).split('\n');
}

bool TextTarget::hasKeyboard(const QList<QByteArray>& windows) {
  const QByteArray focused = xdotoolOutput({"getwindowfocus", "-f"});
  return !focused.isEmpty() && windows.contains(focused) && isActive();
}

bool TextTarget::activate(int timeoutMs) {
  const QList<QByteArray> ours = windows();
  process_.write("activate\n");
  return QTest::qWaitFor([&] { return hasKeyboard(ours); }, timeoutMs);
}

bool TextTarget::takeFocus(int timeoutMs) {
  const QList<QByteArray> ours = windows();
  const QByteArray root = xdotoolOutput({"search", "--maxdepth", "0", "--name", ".*"});
  const auto hasFocus = [&] { return hasKeyboard(ours); };
  if (hasFocus()) return true;
  // A program that is still starting may take the focus back after our request: ask again each second
  // until the window both says it is active and the X server has the focus on it. The focus is moved
  // away to the root first: focusing a window that already has the focus sends it no focus event, nor
  // does the server's revert to the pointer root leave the window under the pointer active (the event
  // it gets then only says the pointer is there), so the window would not become active.
  QElapsedTimer elapsed;
  elapsed.start();
  do {
    if (!root.isEmpty()) QProcess::execute("xdotool", {"windowfocus", QString::fromLatin1(root)});
    for (const QByteArray& id : ours) {
      if (!id.isEmpty()) QProcess::execute("xdotool", {"windowfocus", QString::fromLatin1(id)});
    }
    if (QTest::qWaitFor(hasFocus, std::min<qint64>(1000, std::max<qint64>(0, timeoutMs - elapsed.elapsed()))))
      return true;
  } while (elapsed.elapsed() < timeoutMs);
  return false;
}
