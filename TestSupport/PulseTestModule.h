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

// Tests: the test server without its only microphone, "murla_test_mic" (the remapped source that
// scripts/test-stack.sh loads), for the lifetime of the object; the server's default source then falls
// back to the sink's monitor. The microphone is loaded again with the same arguments and made the
// default source afterwards, so later tests find the server as the stack left it.
class WithoutTestMicrophone {
 public:
  WithoutTestMicrophone() {
    if (FILE* pipe = popen("pactl list short modules", "r")) {
      char line[512] = {};
      while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        if (text.find("module-remap-source") != std::string::npos &&
            text.find("source_name=murla_test_mic ") != std::string::npos)
          index_ = std::atoi(line);
      }
      pclose(pipe);
    }
    if (index_ >= 0) removed_ = std::system(("pactl unload-module " + std::to_string(index_)).c_str()) == 0;
  }
  ~WithoutTestMicrophone() {
    if (!removed_) return;
    std::system("pactl load-module module-remap-source source_name=murla_test_mic master=murla_test_sink.monitor "
                "source_properties=device.description=MurlaTestMic >/dev/null");
    std::system("pactl set-default-source murla_test_mic");
  }
  WithoutTestMicrophone(const WithoutTestMicrophone&) = delete;
  WithoutTestMicrophone& operator=(const WithoutTestMicrophone&) = delete;

  bool removed() const { return removed_; }

 private:
  int index_ = -1;
  bool removed_ = false;
};
