/*
 * Starts outside programs as child processes and builds the sound helpers on top of them. Every
 * start goes through spawn(), which gives back a process id, and a waitFor() then reaps the child
 * and turns its wait status into an exit code or -1. Speech files are made through run(), while
 * Playback and PrivatePulseServer keep the id and must signal and reap the child themselves. In
 * both, a pid_ of zero or less means there is no child to signal. The server's address and
 * configuration lie in its own folder, so stop() followed by start() brings it back at the same
 * place.
 */
#include "TestSupport/TestAudio.h"

#include <sndfile.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "TestSupport/ChildProcesses.h"

extern char** environ;

namespace TestAudio {
namespace {

// The program's file: a name without a slash is looked up in PATH, as a shell would.
std::string programFile(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/bin:/bin";
  // Takes one entry per pass; an empty entry means the current folder. With "/a::/b" and the
  // program "x" it tries "/a/x", "./x" and "/b/x", and the first executable one wins.
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string file = std::string(folder.empty() ? "." : folder) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return file;
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
  }
  return program;
}

// Starts a program that ends with the test (ChildProcesses.h); its process id, or -1.
pid_t spawn(const std::vector<std::string>& arguments, char** environment = environ, bool showOutput = false) {
  // The pointers borrow the strings in `arguments`, which must outlive the exec; execve needs the
  // closing null to find the end.
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Looked up before the fork, because the search allocates and reads the environment, which the
  // child may not do. It also lets a missing program be reported as -1 without making a child.
  const std::string file = programFile(arguments.at(0));
  if (access(file.c_str(), X_OK) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // Both the parent and a failed fork (-1) leave here; only the child, which sees 0, goes on.
  if (pid != 0) return pid;
  // The child of a process with threads: only async-signal-safe calls until exec.
  if (!showOutput) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  ChildProcesses::endWithParent(parent);
  execve(file.c_str(), argv.data(), environment);
  // Reached only when execve failed. _exit skips the exit handlers and the stdio buffers copied
  // from the test process, which exit() would run and flush a second time.
  _exit(127);
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int waitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return exitCode(status);
}

// Polls for the end of the program, calling `whileWaiting` between looks; kills it past the limit.
int waitFor(pid_t pid, const RunOptions& options) {
  const auto deadline = options.limit ? std::chrono::steady_clock::now() + *options.limit
                                      : std::chrono::steady_clock::time_point::max();
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended < 0) return -1;
    if (ended == pid) return exitCode(status);
    // Checked after waitpid, so a program that has already ended gives its real exit code even
    // when the limit has passed, and a limit of zero still gets one look.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that it does not stay behind as a zombie; its status is dropped.
      waitFor(pid);
      return -1;
    }
    // The callback replaces the sleep, so it sets the pace of the polling: one that returns at
    // once makes this loop spin.
    if (options.whileWaiting) {
      options.whileWaiting();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

void writeTone(const std::filesystem::path& file, double seconds, double frequencyHz, double amplitude,
               int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!out) return;
  // A fraction of a sample is cut off: 0.5 s at 48000 Hz gives 24000 samples.
  std::vector<float> samples(static_cast<std::size_t>(seconds * sampleRate));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequencyHz * i / sampleRate));
  sf_write_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(out);
}

bool writeSpeech(const std::filesystem::path& file, const std::string& text) {
  return run({"espeak-ng", "-w", file.string(), text}) == 0 && std::filesystem::exists(file);
}

bool writeDictationSpeech(const std::filesystem::path& file, const std::string& text) {
  // The speech goes to a neighbouring file first, "clip.wav" to "clip-spoken.wav", since sox reads
  // one file while writing the other. The intermediate file is left in the folder.
  auto spoken = file;
  spoken.replace_filename(file.stem().string() + "-spoken.wav");
  return writeSpeech(spoken, text) && run({"sox", spoken.string(), "-r", "16000", "-c", "1", "-b", "16", file.string(),
                                           "pad", "0.5", "0.5"}) == 0;
}

int run(const std::vector<std::string>& arguments, const RunOptions& options) {
  const pid_t pid = spawn(arguments, environ, options.showOutput);
  if (pid <= 0) return -1;
  // With nothing to do meanwhile, a blocking wait returns as soon as the program ends instead of
  // at the next poll.
  if (!options.limit && !options.whileWaiting) return waitFor(pid);
  return waitFor(pid, options);
}

Playback::Playback(const std::filesystem::path& file, const std::string& sink)
    : pid_(spawn({"paplay", "--device=" + sink, file.string()})) {}

Playback::~Playback() {
  // Needed after wait() or a failed start: kill() with -1 would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitFor(pid_);
}

bool Playback::wait() {
  if (pid_ <= 0) return false;
  // The id is cleared before waiting, so the destructor cannot signal a reaped id that the system
  // may have given to another process.
  const int status = waitFor(std::exchange(pid_, -1));
  return status == 0;
}

double rms(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

PrivatePulseServer::PrivatePulseServer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "murla-pulse-XXXXXX").string();
  // A failure leaves folder_ empty, which start() and the destructor take as nothing to do.
  if (!mkdtemp(pattern.data())) return;
  folder_ = pattern;
  // The stream is a temporary that closes at the end of this statement, so the configuration is
  // complete on disk before start() reads it.
  std::ofstream(folder_ / "pulse.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                      << (folder_ / "native").string() << "\n"
                                      << "load-module module-null-sink sink_name=private_sink\n"
                                      << "load-module module-remap-source source_name=private_mic master=private_sink.monitor\n"
                                      << "set-default-source private_mic\n";
  start();
}

void PrivatePulseServer::start() {
  if (folder_.empty() || pid_ > 0) return;
  // The server gets these variables only, so a PULSE_SERVER or XDG folder set for the test does
  // not reach it.
  std::vector<std::string> environment = {"HOME=" + folder_.string(), "PULSE_RUNTIME_PATH=" + folder_.string(),
                                          "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = spawn({"pulseaudio", "-n", "-F", (folder_ / "pulse.pa").string(), "--exit-idle-time=-1", "--daemonize=no",
                "--use-pid-file=no", "--disallow-exit", "--log-target=stderr"},
               envp.data());
  if (pid_ <= 0) return;
  // Ready once it answers on its socket.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Set anew for each try, because pactl inherits the test's environment; the old value is back
    // before the next sleep or the return.
    ScopedEnvironment server("PULSE_SERVER", serverAddress());
    if (run({"pactl", "info"}) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // No answer within 20 seconds: ending the process makes running() false, which is how the caller
  // learns of it.
  stop();
}

PrivatePulseServer::~PrivatePulseServer() {
  stop();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string PrivatePulseServer::serverAddress() const { return "unix:" + (folder_ / "native").string(); }

void PrivatePulseServer::stop() {
  if (pid_ <= 0) return;
  // SIGKILL also ends a server stopped by freeze(), where SIGTERM would stay pending until thaw().
  kill(pid_, SIGKILL);  // gone at once, as a crashed server would be
  waitFor(std::exchange(pid_, -1));
}

void PrivatePulseServer::freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PrivatePulseServer::thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
  // An unset variable leaves previous_ empty, unlike one set to an empty string, so the destructor
  // can restore either state.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
  else unsetenv(name_.c_str());
}

}  // namespace TestAudio
