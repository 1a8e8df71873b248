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

class FakeXdgOpen {
 public:
  FakeXdgOpen() {
    std::string pattern = (std::filesystem::temp_directory_path() / "murla-xdg-open-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    record_ = folder_ / "calls.txt";
    const auto script = folder_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"$XDG_CACHE_HOME\" >> '" << record_.string()
                          << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  ~FakeXdgOpen() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FakeXdgOpen(const FakeXdgOpen&) = delete;
  FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  std::vector<std::string> calls() const {
    std::ifstream file(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path record_;
};
