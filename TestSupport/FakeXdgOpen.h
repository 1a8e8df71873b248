#pragma once
// A stand-in for xdg-open in a fresh folder: a script that appends one line per call to a record file,
// "<its arguments>|<XDG_CACHE_HOME as it received it>". Put folder() first on the PATH of the
// environment under test; calls() reads back what arrived.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "TestSupport/TemporaryFolder.h"

class FakeXdgOpen {
 public:
  FakeXdgOpen() : record_(folder_ / "calls.txt") {
    const auto script = folder_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"$XDG_CACHE_HOME\" >> '" << record_.string()
                          << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  FakeXdgOpen(const FakeXdgOpen&) = delete;
  FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

  const std::filesystem::path& folder() const { return folder_.path(); }

  std::vector<std::string> calls() const {
    std::ifstream file(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

 private:
  TemporaryFolder folder_{"murla-xdg-open"};
  std::filesystem::path record_;
};
