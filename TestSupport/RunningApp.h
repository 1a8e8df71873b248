#pragma once
// The built application started as its own process, as a user starts it, with its own home folder and its
// log on standard error (at debug level) collected; for launch tests and benchmarks. The target that
// includes this defines MURLA_APP_PATH as the built program. Waiting runs the caller's Qt event loop when
// there is one. Ended with SIGTERM on destruction, killed when it does not end.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>
#include <filesystem>
#include <optional>

#include "TestSupport/ChildProcesses.h"

#ifndef MURLA_APP_PATH
#error "RunningApp.h needs MURLA_APP_PATH: target_compile_definitions(<target> PRIVATE MURLA_APP_PATH=\"$<TARGET_FILE:murla>\")"
#endif

// Whether a sanitizer report in log is only LeakSanitizer's report of key events that Qt's accessibility
// bridge still held at exit. While accessibility is on, the bridge keeps a copy of each key event until the
// accessibility registry has answered for it and frees none still waiting when the application ends, so a
// quit right after typed keys leaks that copy (88 bytes, allocated inside Qt Gui) and its text. Any other
// report (another leak, one allocated by code of ours, a memory error, undefined behaviour) answers false;
// so does a log without a report.
inline bool onlyHeldKeyEventsLeaked(const QString& log) {
  const auto lines = log.split('\n');
  bool report = false;
  enum class Block { none, keyEvent, keyText } block = Block::none;
  for (const QString& line : lines) {
    if (line.contains("runtime error:") || line.contains("ERROR: AddressSanitizer") ||
        line.contains("ERROR: UndefinedBehaviorSanitizer"))
      return false;
    if (line.contains("ERROR: LeakSanitizer: detected memory leaks")) {
      report = true;
      continue;
    }
    if (!report) continue;
    const QString text = line.trimmed();
    if (text.startsWith("Direct leak of ")) {
      // Copies with one stack are reported together: 88 bytes each.
      static const QRegularExpression sizes(R"(^Direct leak of (\d+) byte\(s\) in (\d+) object\(s\))");
      const auto match = sizes.match(text);
      if (!match.hasMatch() || match.captured(1).toLongLong() != 88 * match.captured(2).toLongLong()) return false;
      block = Block::keyEvent;
    } else if (text.startsWith("Indirect leak of ")) {
      block = Block::keyText;
    } else if (text.startsWith("#1 ")) {
      // Allocated by Qt Gui itself (the copy), or a Qt string allocated for it (its text).
      const bool expected = block == Block::keyEvent ? text.contains("libQt6Gui.so")
                                                     : text.contains("in QArrayData::allocate(");
      if (!expected) return false;
    } else if (text.startsWith("#2 ") && block == Block::keyText) {
      // The text's owner: Qt's key event (the unwinder often loses its way here), never code of ours.
      if (!text.contains("libQt6") && !text.contains("<unknown module>")) return false;
    }
  }
  return report;
}

class RunningApp {
 public:
  static constexpr int launchLimitMs = 60000;

  // extraEnvironment: "NAME=value" entries set on top of the test's environment.
  explicit RunningApp(const std::filesystem::path& home, const QStringList& extraEnvironment = {}) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.remove("XDG_DATA_HOME");
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("MURLA_LOG_STDERR", "1");
    environment.insert("MURLA_LOG_LEVEL", "debug");
    environment.remove("MURLA_UNDER_TESTS");
    for (const auto& entry : extraEnvironment) environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    ChildProcesses::endWithTest(process_);
    process_.start(MURLA_APP_PATH, {});
  }
  ~RunningApp() {
    if (process_.state() == QProcess::NotRunning) return;
    quit();
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  // The log so far.
  QString log() {
    log_ += QString::fromUtf8(process_.readAll());
    return log_;
  }
  // Waits until a log line contains text; false after the limit or once the program has ended without it.
  bool waitForLog(const QString& text, int limitMs = launchLimitMs) {
    return waitFor([&] { return log().contains(text); }, limitMs);
  }
  // Waits for a log line matching pattern; its match, or none after the limit or the program's end.
  std::optional<QRegularExpressionMatch> waitForLine(const QRegularExpression& pattern, int limitMs = launchLimitMs) {
    QRegularExpressionMatch match;
    if (!waitFor([&] { return (match = pattern.match(log())).hasMatch(); }, limitMs)) return std::nullopt;
    return match;
  }
  // Waits for the program to end by itself; false after the limit.
  bool waitForEnd(int limitMs = 20000) {
    waitFor([&] { return false; }, limitMs);
    log();
    return process_.state() == QProcess::NotRunning;
  }
  // Whether it has ended normally with exit code 0, or with nothing but the leak report of key events that
  // Qt's accessibility bridge still held (see onlyHeldKeyEventsLeaked; sanitizer builds only).
  bool endedWell() {
    if (process_.state() != QProcess::NotRunning) return false;
    if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0) return true;
    return onlyHeldKeyEventsLeaked(log());
  }
  // Ends it as a user would (SIGTERM); answers whether it ended normally with exit code 0.
  bool quit() {
    if (process_.state() == QProcess::NotRunning) return false;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    return waitForEnd() && endedWell();
  }
  QProcess& process() { return process_; }
  qint64 pid() const { return process_.processId(); }

 private:
  // Until condition holds, the program ends or the limit passes; condition is checked once more at the end.
  template <class Condition>
  bool waitFor(Condition condition, int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    while (!condition()) {
      if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return condition();
      if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      process_.waitForReadyRead(10);
    }
    return true;
  }

  QProcess process_;
  QString log_;
};
