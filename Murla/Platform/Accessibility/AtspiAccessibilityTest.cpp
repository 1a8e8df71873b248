/*
 * Runs the AT-SPI accessibility against real target processes on a live display and accessibility
 * bus. Each test starts a target, polls until the reported focus belongs to that target's pid,
 * then works on the element it got. The focus, insert and read calls run on a worker thread while
 * the main thread keeps turning its event loop. The last test adds a process that does not answer
 * and times the focus search around it.
 */
#include "Murla/Platform/Accessibility/AtspiAccessibility.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <chrono>
#include <future>

#include "TestSupport/ChildProcesses.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/TextTarget.h"

namespace {

// Accessibility calls block until the target answers; the target is another process, but our own event
// loop keeps running meanwhile so the test's Qt objects stay responsive.
template <class F>
auto offMain(F f) {
  // The async policy matters: a deferred task would never report ready to wait_for, and the loop
  // below would spin forever.
  auto result = std::async(std::launch::async, std::move(f));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(5);
  // An exception thrown by the call on the worker thread comes out here, in the test's own thread.
  return result.get();
}

class AtspiAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_DISPLAY();
    MURLA_REQUIRE_ACCESSIBILITY();
    ASSERT_TRUE(accessibility_.isAvailable());
  }

  FocusedElement focusedIn(const TextTarget& target) {
    // The target registers with the accessibility bus shortly after its window shows.
    std::optional<FocusedElement> found;
    (void)QTest::qWaitFor([&] {
      found = offMain([&] { return accessibility_.focusedElement(target.pid()); });
      // The pid passed in is a hint, so an answer may name another application's element; polling
      // goes on until the pid matches.
      return found && found->pid == target.pid();
    }, 5000);
    // The wait can run out without an answer, so callers check the element before using it.
    return found.value_or(FocusedElement{});
  }

  AtspiAccessibility accessibility_;
};

TEST_F(AtspiAccessibilityTest, InsertsAtTheCaretAndReplacesTheSelection) {
  struct Case {
    const char* name;
    // Offset and length of the selection: 6 and 5 in "hello world" cover "world", so inserting
    // "there" must give "hello there".
    QStringList options;
    std::string text;
    QString expected;
  } cases[] = {
      {"empty field", {}, "naïve café — 東京 \"q\" \\", QString::fromUtf8("naïve café — 東京 \"q\" \\")},
      {"selection replaced", {"--text", "hello world", "--select", "6", "5"}, "there", "hello there"},
      {"caret at the end", {"--text", "abc"}, "déf", QString::fromUtf8("abcdéf")},
  };
  for (const auto& c : cases) {
    TextTarget target("field", c.options);
    ASSERT_TRUE(target.isReady()) << c.name;
    const FocusedElement focused = focusedIn(target);
    ASSERT_TRUE(focused.element) << c.name << ": the focused field was not found";
    EXPECT_TRUE(focused.window) << c.name;
    EXPECT_EQ(offMain([&] { return accessibility_.insertText(focused.element, c.text); }),
              InsertionResult::inserted) << c.name;
    EXPECT_TRUE(target.waitForText(c.expected)) << c.name << ": got " << target.text().toStdString();
    // The same text is read back over the bus, a second check beside what the target itself
    // reports.
    EXPECT_EQ(offMain([&] { return accessibility_.text(focused.element); }), c.expected.toStdString()) << c.name;
  }
}

TEST_F(AtspiAccessibilityTest, NonEditableElementIsRefused) {
  TextTarget target("button");
  ASSERT_TRUE(target.isReady());
  const FocusedElement focused = focusedIn(target);
  ASSERT_TRUE(focused.element);
  EXPECT_EQ(offMain([&] { return accessibility_.insertText(focused.element, "x"); }), InsertionResult::refused);
}

TEST_F(AtspiAccessibilityTest, EmptyTextIsTriviallyInPlace) {
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  const FocusedElement focused = focusedIn(target);
  ASSERT_TRUE(focused.element);
  EXPECT_EQ(offMain([&] { return accessibility_.insertText(focused.element, ""); }), InsertionResult::inserted)
      << "an empty text is trivially in place";
}

// An application that never answers costs one call's time-out, not a hang: the focused field of the
// responsive application is still found, also when the window system names the silent one as the front.
TEST_F(AtspiAccessibilityTest, SilentApplicationCostsOnlyTheTimeOut) {
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  // Establishes that the field has the focus and can be found before the silent process joins the
  // bus.
  ASSERT_TRUE(focusedIn(target).element);

  QProcess silent;
  ChildProcesses::endWithTest(silent);
  silent.start("/usr/bin/python3", {MURLA_SLEEPING_ACCESSIBLE_APP});
  ASSERT_TRUE(silent.waitForReadyRead(10000)) << silent.readAllStandardError().toStdString();
  // The helper prints "ready" and its pid on one line; value() yields an empty array for an absent
  // part instead of reading out of range.
  const QList<QByteArray> ready = silent.readLine().trimmed().split(' ');
  ASSERT_EQ(ready.value(0), "ready");
  const int silentPid = ready.value(1).toInt();

  const AtspiAccessibility::Limits limits;
  // With the silent pid as hint the search must fall back to the other application; without a hint
  // it must get past it unaided.
  for (std::optional<int> hint : {std::optional<int>(silentPid), std::optional<int>()}) {
    const auto began = std::chrono::steady_clock::now();
    const auto found = offMain([&] { return accessibility_.focusedElement(hint); });
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(found) << "hint " << hint.value_or(-1);
    EXPECT_EQ(found->pid, target.pid());
    // By default 1200 + 400 = 1600 ms, the whole search plus one call's time-out.
    EXPECT_LT(took, limits.searchBudget + limits.callTimeout) << "hint " << hint.value_or(-1);
  }
  silent.kill();
  silent.waitForFinished();
}

}  // namespace
