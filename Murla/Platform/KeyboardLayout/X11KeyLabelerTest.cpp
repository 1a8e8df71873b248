#include "Murla/Platform/KeyboardLayout/X11KeyLabeler.h"

#include <gtest/gtest.h>
// The XKB protocol header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "MurlaCore/Keys/KeyCaps.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/TestStack.h"

namespace {
using K = KeyboardKey;

TEST(X11KeyLabeler, LettersShowWhatTheirPlaceTypesInEachLayout) {
  XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  ASSERT_TRUE(context);
  struct Row {
    const char* layouts;
    xkb_layout_index_t group;
    K key;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"us", 0, K::a, "A"},
      {"de", 0, K::y, "Z"},
      {"de", 0, K::z, "Y"},
      {"fr", 0, K::q, "A"},
      {"fr", 0, K::m, ","},            // AZERTY types a comma at the place of M
      {"ru", 0, K::a, "\u0424"},       // Cyrillic EF, upper case
      {"us,de", 1, K::y, "Z"},         // the second group in use
      {"us,de", 2, K::y, "Y"},         // past the last group: wraps to the first
      {"us", 0, K::f1, std::nullopt},  // types nothing printable
      {"us", 0, K::return_, std::nullopt},
      {"us", 0, K::atSign, std::nullopt},  // no fixed place
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.layouts) + " group " + std::to_string(row.group) + " key " +
                 std::string(KeyboardKeys::name(row.key)));
    auto keymap = compileXkbKeymap(context.get(), row.layouts);
    ASSERT_TRUE(keymap);
    EXPECT_EQ(X11KeyLabeler::labelIn(keymap.get(), row.group, row.key), row.expected);
  }
}

std::string output(const char* command) {
  std::string text;
  if (FILE* pipe = ::popen(command, "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

// The layout the display has now, to put back after the test ("us", "us,de" …).
std::string currentLayouts() {
  const std::string query = output("setxkbmap -query");
  const auto at = query.find("layout:");
  if (at == std::string::npos) return "us";
  const auto start = query.find_first_not_of(' ', at + 7);
  return query.substr(start, query.find('\n', start) - start);
}

// Switches the core keyboard to another group (layout), as a desktop's layout switcher does.
bool lockGroup(std::uint8_t group) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  bool done = false;
  if (!xcb_connection_has_error(connection)) {
    std::free(xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr));
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_xkb_latch_lock_state_checked(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0));
    done = error == nullptr;
    std::free(error);
  }
  xcb_disconnect(connection);
  return done;
}

// The X server's layout is followed as it changes, and so are the caps drawn from the installed labeler.
TEST(X11KeyLabeler, FollowsTheDisplaysLayoutAsItChanges) {
  MURLA_REQUIRE_DISPLAY();
  const std::string before = currentLayouts();
  struct Restore {
    std::string layouts;
    ~Restore() { std::system(("setxkbmap -layout '" + layouts + "'").c_str()); }
  } restore{before};
  ASSERT_EQ(std::system("setxkbmap -layout us"), 0);

  std::shared_ptr<X11KeyLabeler> labeler = X11KeyLabeler::open();
  ASSERT_TRUE(labeler);
  EXPECT_TRUE(eventually([&] { return labeler->label(K::y) == "Y"; }));
  EXPECT_EQ(labeler->label(K::f5), std::nullopt);
  KeyLayoutLabels::install([labeler](K key) { return labeler->label(key); });

  ASSERT_EQ(std::system("setxkbmap -layout de"), 0);
  EXPECT_TRUE(eventually([&] { return keyDisplayName(K::y) == "Z"; })) << keyDisplayName(K::y);
  EXPECT_EQ(keyDisplayName(K::a), "A");

  // Two layouts, switched by group as desktops switch them.
  ASSERT_EQ(std::system("setxkbmap -layout us,de"), 0);
  EXPECT_TRUE(eventually([&] { return keyDisplayName(K::y) == "Y"; })) << keyDisplayName(K::y);
  ASSERT_TRUE(lockGroup(1));
  EXPECT_TRUE(eventually([&] { return keyDisplayName(K::y) == "Z"; })) << keyDisplayName(K::y);
  ASSERT_TRUE(lockGroup(0));
  EXPECT_TRUE(eventually([&] { return keyDisplayName(K::y) == "Y"; })) << keyDisplayName(K::y);
  KeyLayoutLabels::install(nullptr);
}

}  // namespace
