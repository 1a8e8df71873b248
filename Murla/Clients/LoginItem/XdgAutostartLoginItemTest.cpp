/*
 * Registers and unregisters the login item against files under a temporary home and reads the
 * written entry back with GLib's key file parser. Each test makes its TemporaryHome before it
 * touches the item, because the entry's path is worked out from the environment at each call. The
 * two helpers answer an empty result when the entry cannot be loaded, so a missing file shows up
 * as a failed comparison.
 */
#include "Murla/Clients/LoginItem/XdgAutostartLoginItem.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/TemporaryHome.h"

namespace fs = std::filesystem;

namespace {

// The command line of the entry as a desktop reads it: the key file's string value, field codes
// expanded ("%%" is a single "%"), then split by the shell quoting rules the Exec key uses.
std::vector<std::string> parsedExec(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    std::string expanded;
    // GLib has already undone the key file's own escapes in this string, so only the percent signs
    // are left: "100%%/murla" becomes "100%/murla". A missing key gives null, which skips the
    // loop.
    for (const char* c = exec; c && *c; ++c) {
      if (c[0] == '%' && c[1] == '%') ++c;
      expanded += *c;
    }
    g_free(exec);
    // Stays null when the line cannot be split, as with an empty one; argv is then empty, and
    // g_strfreev accepts null.
    gchar** parts = nullptr;
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &parts, nullptr))
      for (gchar** p = parts; *p; ++p) argv.emplace_back(*p);
    g_strfreev(parts);
  }
  g_key_file_free(file);
  return argv;
}

std::string keyValue(const fs::path& entry, const char* key) {
  GKeyFile* file = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    // A missing key gives null, which a std::string must not be assigned from; it reads the same
    // as an empty value here.
    if (text) value = text;
    g_free(text);
  }
  g_key_file_free(file);
  return value;
}

}  // namespace

TEST(XdgAutostartLoginItemTest, RegisteringWritesTheEntryAndUnregisteringRemovesOnlyIt) {
  TemporaryHome home;
  const fs::path autostart = home.home() / ".config/autostart";
  fs::create_directories(autostart);
  // The temporary stream closes at the end of the statement, so the neighbouring entry is on disk
  // before the item runs.
  std::ofstream(autostart / "other.desktop") << "[Desktop Entry]\n";
  XdgAutostartLoginItem item("/opt/murla/bin/murla");

  EXPECT_FALSE(item.isRegistered());
  ASSERT_TRUE(item.setRegistered(true, {}));
  const fs::path entry = autostart / "com.quarlen.murla.desktop";
  EXPECT_TRUE(item.isRegistered());
  EXPECT_EQ(keyValue(entry, "Type"), "Application");
  EXPECT_EQ(keyValue(entry, "Name"), "Murla");
  // An Exec line has no syntax of its own for setting variables, so env sets the marker and then
  // starts the program.
  EXPECT_EQ(parsedExec(entry), (std::vector<std::string>{"env", "MURLA_LAUNCHED_AT_LOGIN=1", "/opt/murla/bin/murla"}));
  ASSERT_TRUE(item.setRegistered(true, {}));  // again: the same entry, no error

  ASSERT_TRUE(item.setRegistered(false, {}));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(autostart / "other.desktop"));
  EXPECT_TRUE(item.setRegistered(false, {}));  // nothing to remove is no error
}

TEST(XdgAutostartLoginItemTest, TheConfigFolderFollowsXdgConfigHomeWhenItIsAbsolute) {
  TemporaryHome home;
  const fs::path config = home.home() / "elsewhere";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(XdgAutostartLoginItem::entryPath(), config / "autostart/com.quarlen.murla.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(XdgAutostartLoginItem::entryPath(), home.home() / ".config/autostart/com.quarlen.murla.desktop");
}

TEST(XdgAutostartLoginItemTest, AnAwkwardProgramPathComesBackExact) {
  TemporaryHome home;
  const std::vector<std::string> programs{
      "/home/a b/My \"Apps\"/$HOME/100%/murla",
      "/tmp/back\\slash/`tick`/%f/murla",
      "/tmp/new\nline/murla",
  };
  for (const auto& program : programs) {
    XdgAutostartLoginItem item(program);
    ASSERT_TRUE(item.setRegistered(true, {}));
    // Each program replaces the entry of the one before it. The newline case needs an escape in
    // the file, since a raw line break would end the Exec value.
    EXPECT_EQ(parsedExec(*XdgAutostartLoginItem::entryPath()),
              (std::vector<std::string>{"env", "MURLA_LAUNCHED_AT_LOGIN=1", program}))
        << program;
  }
}

TEST(XdgAutostartLoginItemTest, AnAutostartThatIsAFileFailsToRegister) {
  TemporaryHome home;
  fs::create_directories(home.home() / ".config");
  // A plain file where the folder belongs blocks the entry whatever permissions the test runs
  // with.
  std::ofstream(home.home() / ".config/autostart") << "not a folder";
  XdgAutostartLoginItem item("/usr/bin/murla");
  auto registered = item.setRegistered(true, {});
  ASSERT_FALSE(registered);
  // The error names the blocked folder, not the entry inside it.
  EXPECT_EQ(registered.error().path, (home.home() / ".config/autostart").string());
  EXPECT_FALSE(item.isRegistered());
  EXPECT_TRUE(item.setRegistered(false, {}));
}

TEST(XdgAutostartLoginItemTest, AJobStoppedBeforeItsTurnDoesNothing) {
  TemporaryHome home;
  XdgAutostartLoginItem item("/usr/bin/murla");
  std::stop_source stopped;
  stopped.request_stop();
  // A stopped job answers success, so only isRegistered shows that nothing was written.
  EXPECT_TRUE(item.setRegistered(true, stopped.get_token()));
  EXPECT_FALSE(item.isRegistered());
}
