/*
 * Judges from environment variables which services a test can use, and gives the process a
 * throwaway runtime folder. An unset variable counts the same as an empty one. Only the PulseAudio
 * check also looks at the file system.
 */
#include "TestSupport/TestStack.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

namespace TestStack {

bool required() { return env("MURLA_REQUIRE_STACK") == "1"; }

std::string displayMissing() {
  return env("DISPLAY").empty() ? "no X display (DISPLAY is unset); run under scripts/test-stack.sh" : "";
}

std::string sessionBusMissing() {
  return env("DBUS_SESSION_BUS_ADDRESS").empty() ? "no session bus (DBUS_SESSION_BUS_ADDRESS is unset)" : "";
}

std::string pulseMissing() {
  std::string server = env("PULSE_SERVER");
  if (server.empty()) return "no PulseAudio test server (PULSE_SERVER is unset)";
  std::string_view path = server;
  // "unix:/tmp/p/native" becomes "/tmp/p/native"; a value without the prefix is taken whole as a
  // path.
  if (path.starts_with("unix:")) path.remove_prefix(5);
  if (access(std::string(path).c_str(), F_OK) != 0) return "PulseAudio socket " + std::string(path) + " is missing";
  return "";
}

std::string accessibilityMissing() {
  if (auto s = sessionBusMissing(); !s.empty()) return s;
  return env("MURLA_TEST_ATSPI") == "1" ? "" : "no AT-SPI bus (MURLA_TEST_ATSPI is unset)";
}

PrivateRuntimeFolder::PrivateRuntimeFolder() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "murla-test-run-XXXXXX").string();
  // Testing error first matters: with no temporary directory the pattern is relative, and mkdtemp
  // would create the folder in the working directory.
  if (error || !::mkdtemp(pattern.data())) return;  // tests then share the usual folder
  path_ = pattern;
  ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
  // An empty path_ means the constructor made no folder, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace TestStack
