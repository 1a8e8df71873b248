/*
 * Runs against a real X11 session: a test types or posts keys through its own poster, then checks
 * what a focused Qt field received or which keys the poster reports as held. The fields live in
 * the test's own process and take in keys only while a QTest wait runs the event loop, so typeAll
 * alternates between typing and waiting.
 */
#include "Murla/Platform/KeyPost/X11KeyPoster.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "TestSupport/QtTestStack.h"

namespace {

class X11KeyPosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
    poster_ = std::make_unique<X11KeyPoster>();
    ASSERT_TRUE(poster_->isAvailable());
  }

  // Types the whole text, letting the target catch up whenever spare keys run out: it reads the changed
  // key mapping only when it gets to the keys, which under load can take a while. With `received` (how
  // many characters the target holds) the test waits until everything typed so far has arrived, so a
  // loaded machine cannot make it remap keys the target has not read yet.
  void typeAll(std::u32string_view text, const std::function<qsizetype()>& received = {}) {
    qsizetype typed = 0;
    while (!text.empty()) {
      auto progress = poster_->type(text);
      // A failed assertion here or in focus() leaves only the helper; the test body carries on.
      ASSERT_TRUE(progress.has_value());
      text.remove_prefix(progress->typed);
      typed += static_cast<qsizetype>(progress->typed);
      if (!progress->settleNeeded) continue;
      if (received) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return received() >= typed; }, 15000)) << "typed characters did not arrive";
      } else {
        QTest::qWait(100);
      }
    }
  }

  static std::function<qsizetype()> characterCount(const QLineEdit& field) {
    // Counts code points, the unit typeAll adds up; QString::size() counts UTF-16 units, two for a
    // character above U+FFFF.
    return [&field] { return static_cast<qsizetype>(field.text().toUcs4().size()); };
  }

  template <class Field>
  void focus(Field& field) {
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
  }

  std::unique_ptr<X11KeyPoster> poster_;
};

TEST_F(X11KeyPosterTest, TypesTextExactly) {
  struct Case {
    const char* name;
    std::u32string text;
    QString expected;
  } cases[] = {
      {"ascii", U"Hello, world 42!", "Hello, world 42!"},
      {"non-ascii through spare keys", U"naïve café — 東京", QString::fromUtf8("naïve café — 東京")},
      {"quotes and backslashes", U"say \"hi\" C:\\path 'x' `y`", R"(say "hi" C:\path 'x' `y`)"},
      {"a character repeated after its key was remapped", U"€1 €2 €3", QString::fromUtf8("€1 €2 €3")},
  };
  for (const auto& c : cases) {
    QLineEdit field;
    focus(field);
    typeAll(c.text, characterCount(field));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == c.expected; }, 3000))
        << c.name << ": got \"" << field.text().toStdString() << "\"";
    // The text has arrived, but the last key release may still be queued: let the field read it
    // before finishTyping takes the spare keys' mappings back.
    QTest::qWait(20);
    poster_->finishTyping();
  }
}

TEST_F(X11KeyPosterTest, MoreMissingCharactersThanSpareKeysArriveInOrder) {
  std::u32string text;
  // XkbLayout offers at most 247 key codes (9 to 255), so 300 characters cannot each get a key of
  // their own: spare keys have to be mapped a second time while the field is still reading.
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) text += c;  // 300 distinct ideographs
  QString expected = QString::fromStdU32String(text);
  QLineEdit field;
  focus(field);
  typeAll(text, characterCount(field));
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == expected; }, 15000))
      << "got " << field.text().size() << " characters";
  QTest::qWait(20);
  poster_->finishTyping();
}

TEST_F(X11KeyPosterTest, CapsLockDoesNotChangeTheTypedCase) {
  constexpr int capsLock = 58;
  const KeyStroke toggle[] = {{capsLock, true}, {capsLock, false}};
  poster_->post(toggle);
  QLineEdit field;
  focus(field);
  typeAll(U"Ab");
  const bool arrived = QTest::qWaitFor([&] { return field.text() == "Ab"; }, 3000);
  // The lock belongs to the X server and would outlast this poster, so a second tap takes it back
  // before the result is checked.
  poster_->post(toggle);
  EXPECT_TRUE(arrived) << field.text().toStdString();
}

TEST_F(X11KeyPosterTest, LineEndsBecomeReturns) {
  QPlainTextEdit field;
  focus(field);
  // No character count is passed: the 14 characters typed become 13 in the field, because \r\n
  // ends one line, and a wait for 14 would time out.
  typeAll(U"one\ntwo\r\nthree");
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.toPlainText() == "one\ntwo\nthree"; }, 3000))
      << field.toPlainText().toStdString();
}

TEST_F(X11KeyPosterTest, ReportsHeldModifiersAndKeys) {
  ASSERT_TRUE(poster_->heldModifierKeys().empty());
  ASSERT_TRUE(poster_->heldKeys().empty());
  const KeyStroke down[] = {{LinuxKey::leftAlt, true}, {LinuxKey::v, true}};
  poster_->post(down);
  EXPECT_EQ(poster_->heldModifierKeys(), std::vector<int>{LinuxKey::leftAlt});
  // heldKeys includes modifiers, and its order is not that of pressing: Alt went down first but
  // comes last.
  EXPECT_EQ(poster_->heldKeys(), (std::vector<int>{LinuxKey::v, LinuxKey::leftAlt}));
  const KeyStroke up[] = {{LinuxKey::v, false}, {LinuxKey::leftAlt, false}};
  poster_->post(up);
  EXPECT_TRUE(poster_->heldModifierKeys().empty());
  EXPECT_TRUE(poster_->heldKeys().empty());
  EXPECT_EQ(poster_->codeForKeysym(XKB_KEY_v), LinuxKey::v);
}

}  // namespace
