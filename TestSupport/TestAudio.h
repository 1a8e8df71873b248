#pragma once
// Sound for tests against the PulseAudio test server (scripts/test-stack.sh): tone and speech files,
// playing them into the test sink (heard on the virtual microphone "murla_test_mic"), levels of
// recorded samples, and a private server that a test may stop.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TestAudio {

inline constexpr const char* testSink = "murla_test_sink";

// A mono 16-bit WAV file of a sine tone.
void writeTone(const std::filesystem::path& file, double seconds, double frequencyHz = 440, double amplitude = 0.5,
               int sampleRate = 48000);
// A WAV file of synthesised speech (espeak-ng); false when it could not be made.
bool writeSpeech(const std::filesystem::path& file, const std::string& text);
// Speech for a dictation: synthesised, as the microphone records it (16 kHz mono 16-bit) with half a
// second of silence around it; false when espeak-ng or sox failed.
bool writeDictationSpeech(const std::filesystem::path& file, const std::string& text);

// How run() waits. Without a limit it waits for as long as the program runs; past the limit the program is
// killed. `whileWaiting`, when given, is called every few milliseconds until the program ends (a Qt test
// passes one that keeps its event loop turning). The program's output is thrown away unless `showOutput`.
struct RunOptions {
  std::optional<std::chrono::milliseconds> limit;
  std::function<void()> whileWaiting;
  bool showOutput = false;
};

// Runs a program and waits for it; its exit status, or -1 when it could not run, ended by a signal or was
// killed at the limit.
int run(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A file playing into a sink (paplay) in the background; stopped when destroyed.
class Playback {
 public:
  explicit Playback(const std::filesystem::path& file, const std::string& sink = testSink);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;
  // Waits until the file has been played; false when playing failed.
  bool wait();
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// RMS of samples (0 for none).
double rms(std::span<const float> samples);

// A PulseAudio server of the test's own, with a null sink and a source on its monitor, which the test can
// stop to see how capture copes with a server that goes away. `serverAddress()` is a PULSE_SERVER value.
class PrivatePulseServer {
 public:
  PrivatePulseServer();  // starts it and waits until it answers (check running())
  ~PrivatePulseServer();
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string serverAddress() const;
  void stop();
  // Starts it again (after stop) at the same address, as a restarted server would come back.
  void start();
  // Freezes it (it keeps its connections but answers nothing, as a hung server) and lets it go on.
  void freeze();
  void thaw();

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

// Sets an environment variable for its lifetime and puts the old value back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace TestAudio
