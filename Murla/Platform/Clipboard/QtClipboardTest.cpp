/*
 * Exercises QtClipboard on the live X11 clipboard, with xclip playing the other program. The
 * helpers start xclip to read the selection or to own it, and the tests compare the delivered
 * bytes, the change count and the calls of the read observer. While this process owns the
 * selection it must also serve it, so a reading xclip can finish only while the event loop here
 * keeps turning.
 */
#include "Murla/Platform/Clipboard/QtClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include "TestSupport/QtTestStack.h"

namespace {

// Runs a program to its end while the event loop keeps serving our side of the selection.
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess process;
  process.start(program, args);
  // The marker equals no text the tests expect, so a missing xclip shows up as a failed comparison
  // with a readable cause.
  if (!process.waitForStarted(5000)) return "<not started>";
  if (!input.isNull()) process.write(input);
  process.closeWriteChannel();
  (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
  return process.readAllStandardOutput();
}

QByteArray readAsOtherProgram(const QString& target) {
  return run("xclip", {"-o", "-selection", "clipboard", "-t", target});
}

// xclip keeps serving the selection in the background until someone else takes it.
void setAsOtherProgram(const QByteArray& data, const QString& target) {
  // QString::arg fills only the numbered places, so the %s reaches printf. The data stands inside
  // single quotes and must hold none itself.
  QProcess::startDetached("sh", {"-c", QString("printf %s '%1' | xclip -i -selection clipboard -t %2")
                                           .arg(QString::fromUtf8(data), target)});
}

class QtClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
  }
};

TEST_F(QtClipboardTest, SnapshotAndRestoreKeepEveryFormatForOtherPrograms) {
  QtClipboard clipboard;
  auto* data = new QMimeData;
  data->setText("before — naïve");
  // The explicit length carries the bytes past the leading zero, where a C string would already
  // end.
  data->setData("application/x-murla-test", QByteArray("\x00\x01binary", 8));
  QGuiApplication::clipboard()->setMimeData(data);

  const ClipboardSnapshot saved = clipboard.snapshot();
  ASSERT_EQ(saved.size(), 1u);
  clipboard.setText("transcript");
  EXPECT_EQ(readAsOtherProgram("UTF8_STRING"), "transcript");

  clipboard.restore(saved);
  EXPECT_EQ(readAsOtherProgram("UTF8_STRING"), "before — naïve");
  EXPECT_EQ(readAsOtherProgram("application/x-murla-test"), QByteArray("\x00\x01binary", 8));
}

// Only deliveries of our text to a reader count: not our own reads, not a request for the formats, and
// nothing once other contents replaced it.
TEST_F(QtClipboardTest, ReportsReadsOfItsTextByOthers) {
  QtClipboard clipboard;
  int reads = 0;
  clipboard.setReadObserver([&] { ++reads; });
  clipboard.setText("transcript");

  // Both of our own reads hold the ours flag while they run, which keeps the observer silent.
  EXPECT_EQ(clipboard.text(), "transcript");
  (void)clipboard.snapshot();
  (void)readAsOtherProgram("TARGETS");
  EXPECT_EQ(reads, 0);

  EXPECT_EQ(readAsOtherProgram("UTF8_STRING"), "transcript");
  // Only a lower bound, since one paste may ask the data object more than once.
  EXPECT_GE(reads, 1);
  const int afterOtherProgram = reads;
  // This bypasses QtClipboard::text(), so the ours flag stays false and the read counts.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "transcript");  // a reader in this process
  EXPECT_GT(reads, afterOtherProgram);

  const int beforeRestore = reads;
  // restore puts up a plain QMimeData without an observer, so the count must stand still from here
  // on.
  clipboard.restore({ClipboardItem{{{"text/plain", "the user's"}}}});
  EXPECT_EQ(readAsOtherProgram("UTF8_STRING"), "the user's");
  EXPECT_EQ(reads, beforeRestore) << "restored contents are not a pasted text";
}

TEST_F(QtClipboardTest, ReadsAnotherProgramsClipboard) {
  QtClipboard clipboard;
  const auto before = clipboard.changeCount();
  setAsOtherProgram("from xclip", "text/x-murla-other");
  // The owner change arrives as an event, so the loop has to turn until it is counted; a snapshot
  // taken earlier could still show the previous contents.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > before; }, 5000))
      << "an owner change by another program was not counted";

  const ClipboardSnapshot saved = clipboard.snapshot();
  ASSERT_EQ(saved.size(), 1u);
  bool found = false;
  for (const auto& [format, bytes] : saved[0].formats)
    if (format == "text/x-murla-other") found = (bytes == "from xclip");
  EXPECT_TRUE(found);

  // Takes the selection away from xclip, so the bytes read at the end can only come from what
  // restore put back.
  clipboard.setText("transcript");
  clipboard.restore(saved);
  EXPECT_EQ(readAsOtherProgram("text/x-murla-other"), "from xclip");
}

TEST_F(QtClipboardTest, EmptyClipboardComesBackEmpty) {
  QtClipboard clipboard;
  QGuiApplication::clipboard()->clear();
  const ClipboardSnapshot saved = clipboard.snapshot();
  EXPECT_TRUE(saved.empty());
  clipboard.setText("transcript");
  clipboard.restore(saved);
  EXPECT_FALSE(clipboard.text().has_value());
}

TEST_F(QtClipboardTest, OwnWritesAreCountedAtOnce) {
  QtClipboard clipboard;
  const auto before = clipboard.changeCount();
  clipboard.setText("one");
  // No event loop turn lies between write and check: the count must have moved by exactly one when
  // setText returns.
  EXPECT_EQ(clipboard.changeCount(), before + 1);
  clipboard.restore({});
  EXPECT_EQ(clipboard.changeCount(), before + 2);
  EXPECT_EQ(clipboard.text(), std::nullopt);
}

}  // namespace
