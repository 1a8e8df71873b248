#pragma once
// Tests: a module loaded into the test PulseAudio server for the lifetime of the object, through pactl.
// The arguments are fixed texts of the tests.
#include <cstdio>
#include <cstdlib>
#include <string>

class PulseTestModule {
 public:
  explicit PulseTestModule(const std::string& arguments) {
    std::string command = "pactl load-module " + arguments;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, pipe)) index_ = std::atoi(line);
      pclose(pipe);
      if (index_ == 0 && line[0] != '0') index_ = -1;
    }
  }
  ~PulseTestModule() {
    if (index_ >= 0) std::system(("pactl unload-module " + std::to_string(index_)).c_str());
  }
  PulseTestModule(const PulseTestModule&) = delete;
  PulseTestModule& operator=(const PulseTestModule&) = delete;

  bool loaded() const { return index_ >= 0; }

 private:
  int index_ = -1;
};
