// What checking a download costs: one 32 MiB file fetched from the fake hub on 127.0.0.1.
//   BM_HubDownloadVerified   the shared downloader with the listed SHA-256 taken while writing;
//   BM_HubDownloadSizeOnly   the same download checked by size alone;
//   BM_CurlToFile            the curl program writing the same file (`curl -s -o`), the yardstick.
// Each iteration starts from nothing on disk; bytes_per_second compares the three.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Murla/Platform/Http/HuggingFaceHub.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/FakeHuggingFaceHub.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string repo = "owner/bench-model";
const std::string path = "ggml-model.bin";
constexpr std::int64_t fileBytes = 32 << 20;

struct Fixture {
  fs::path root;
  FakeHuggingFaceHub hub;
  HubFile file;

  Fixture() {
    Logging::setMinimumLevel(LogLevel::error);
    std::string pattern = (fs::temp_directory_path() / "murla-hub-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::string content(static_cast<std::size_t>(fileBytes), '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : content) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    hub.addFile(repo, path, std::move(content)).chunkBytes = 1 << 20;
    HuggingFaceHub::Config config;
    config.endpoint = hub.endpoint();
    file = HuggingFaceHub(config).listFiles(repo)->front();
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void download(benchmark::State& state, bool verified) {
  auto& f = fixture();
  HuggingFaceHub::Config config;
  config.endpoint = f.hub.endpoint();
  HuggingFaceHub hub(config);
  HubFile file = f.file;
  if (!verified) file.sha256.reset();
  for (auto _ : state) {
    fs::remove(f.root / path);
    auto size = hub.download(repo, file, f.root, nullptr);
    if (!size || *size != fileBytes) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
}

void BM_HubDownloadVerified(benchmark::State& state) { download(state, true); }
void BM_HubDownloadSizeOnly(benchmark::State& state) { download(state, false); }

void BM_CurlToFile(benchmark::State& state) {
  auto& f = fixture();
  const std::string url = f.hub.endpoint() + "/" + repo + "/resolve/main/" + path;
  const std::string target = (f.root / "curl-copy.bin").string();
  for (auto _ : state) {
    fs::remove(target);
    const char* argv[] = {"curl", "-s", "-o", target.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
}

BENCHMARK(BM_HubDownloadVerified)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HubDownloadSizeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
