/*
 * Runs the poster against a sink that writes events into a string, so that each expectation is a
 * plain text comparison. posterFor() compiles a named layout and connects the poster to that
 * string. The cases cover typing through several layouts, refusing a text as a whole, and posting
 * a chord directly.
 */
#include "Murla/Platform/KeyPost/UinputKeyPoster.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records what the kernel device would have received, as "KEY_CODE=value" words; SYN reports as "|".
class RecordingSink final : public UinputSink {
 public:
  explicit RecordingSink(std::string& out) : out_(out) {}
  bool write(std::span<const input_event> events) override {
    for (const input_event& e : events) {
      // A space appears only between two key events with no report between them. A missing sync
      // therefore shows up as "42=1 30=1|" instead of "42=1|30=1|".
      if (e.type == EV_SYN && e.code == SYN_REPORT) out_ += "|";
      else if (e.type == EV_KEY) out_ += (out_.empty() || out_.back() == '|' ? "" : " ") + std::to_string(e.code) + "=" + std::to_string(e.value);
      else out_ += "?";
    }
    return true;
  }

 private:
  std::string& out_;
};

struct Recorded {
  std::string events;
  std::unique_ptr<UinputKeyPoster> poster;
};

Recorded posterFor(const char* layout, const char* variant = nullptr) {
  Recorded r;
  // Keeps the XKB default variables of the environment out of the keymap, so results do not depend
  // on the settings of the machine running the test.
  XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  auto keymap = compileXkbKeymap(context.get(), layout, variant);
  // A layout that does not compile leaves the poster null, which the tests assert on before using
  // it.
  if (!keymap) return r;
  r.poster = std::make_unique<UinputKeyPoster>(std::make_unique<RecordingSink>(r.events), std::move(keymap));
  return r;
}

struct TypingCase {
  const char* name;
  const char* layout;
  std::u32string text;
  const char* events;  // recorded from a real layout; codes from linux/input-event-codes.h
};

TEST(UinputKeyPoster, TypesThroughTheLayout) {
  const TypingCase cases[] = {
      // KEY_LEFTSHIFT 42, KEY_A 30, KEY_B 48, KEY_ENTER 28
      {"shift for capitals, Return for a line end", "us", U"Ab\n", "42=1|30=1|30=0|42=0|48=1|48=0|28=1|28=0|"},
      {"a Windows line end is one Return", "us", U"\r\n", "28=1|28=0|"},
      // German: z sits on KEY_Y (21); @ is AltGr (KEY_RIGHTALT 100) with KEY_Q (16)
      {"layout decides the key", "de", U"z@", "21=1|21=0|100=1|16=1|16=0|100=0|"},
      // French AZERTY: a on KEY_Q, 1 needs Shift on KEY_1 (2)
      {"digits shifted on AZERTY", "fr", U"a1", "16=1|16=0|42=1|2=1|2=0|42=0|"},
      {"quotes and backslash", "us", U"\"\\", "42=1|40=1|40=0|42=0|43=1|43=0|"},
  };
  for (const auto& c : cases) {
    auto r = posterFor(c.layout);
    ASSERT_TRUE(r.poster) << c.layout;
    auto progress = r.poster->type(c.text);
    ASSERT_TRUE(progress.has_value()) << c.name;
    // The count covers the code points consumed, not the keys pressed: "\r\n" counts 2 though it
    // posts a single Return.
    EXPECT_EQ(progress->typed, c.text.size()) << c.name;
    EXPECT_EQ(r.events, c.events) << c.name;
  }
}

TEST(UinputKeyPoster, RefusesAWholeTextWithACharacterTheLayoutLacks) {
  auto r = posterFor("us");
  ASSERT_TRUE(r.poster);
  // Seven characters that the US layout can type come before the euro sign, so a poster that wrote
  // as it went would leave events in the record.
  auto progress = r.poster->type(U"cost 5 € now");
  ASSERT_FALSE(progress.has_value());
  EXPECT_EQ(progress.error(), TypingError::characterNotInLayout);
  EXPECT_EQ(r.events, "") << "nothing may be posted of a text that cannot be typed whole";
}

TEST(UinputKeyPoster, PostsStrokesWithASyncEach) {
  auto r = posterFor("us");
  ASSERT_TRUE(r.poster);
  const KeyStroke chord[] = {{LinuxKey::leftCtrl, true}, {LinuxKey::v, true}, {LinuxKey::v, false},
                             {LinuxKey::leftCtrl, false}};
  r.poster->post(chord);
  EXPECT_EQ(r.events, "29=1|47=1|47=0|29=0|");
  // The answer is a Linux code, ready for post(): the layout's X11 code 55 for v, less 8, is 47.
  EXPECT_EQ(r.poster->codeForKeysym(XKB_KEY_v), LinuxKey::v);
}

}  // namespace
