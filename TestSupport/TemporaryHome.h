#pragma once
// A fresh, empty home folder for one test: HOME points into a new temporary folder and XDG_DATA_HOME,
// XDG_CONFIG_HOME are unset, so every storage location of the application lies inside it. The previous
// environment is restored and the folder removed on destruction. Not for tests that run threads which
// read the environment meanwhile.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport/TemporaryFolder.h"

class TemporaryHome {
 public:
  TemporaryHome() : home_(root_ / "home") {
    std::filesystem::create_directories(home_);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~TemporaryHome() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path documents() const { return home_ / "Documents"; }
  std::filesystem::path appFolder() const { return home_ / ".local/share/com.quarlen.murla"; }

 private:
  TemporaryFolder root_{"murla-home"};
  std::filesystem::path home_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};
