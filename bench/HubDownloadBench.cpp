// What checking a download costs: one file fetched from the fake hub on 127.0.0.1 into tmpfs (/dev/shm
// where there is one), 256 MiB by default ($MURLA_BENCH_DOWNLOAD_MIB sets another size, 1024 for 1 GiB).
//   BM_HubDownloadVerified   the shared downloader with the listed SHA-256 (content-verified);
//   BM_HubDownloadSizeOnly   the same download checked by size alone;
//   BM_CurlToFile            the curl program writing the same file (`curl -s -o`);
//   BM_LibcurlToFile         libcurl with its default settings writing each piece it receives to the file,
//                            nothing else.
//   BM_HubDownloadAgainst/reference:{0 libcurl,1 curl}/verified:{1,0}  ours and the reference in turn within
//       each iteration (which goes first alternates); the iteration's time is ours, counter
//       ours_over_reference the ratio of the totals.
// Each download starts from nothing on disk; bytes_per_second compares them. The fake hub serves from this
// process, so on a busy machine the digest's thread competes with the server for a core: run it where cores
// are free (or with this process's scheduling group raised) to see the transfer alone.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Murla/Platform/Http/HuggingFaceHub.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/TemporaryFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string repo = "owner/bench-model";
const std::string path = "ggml-model.bin";

std::int64_t fileBytes() {
  static const std::int64_t bytes = [] {
    const char* mib = std::getenv("MURLA_BENCH_DOWNLOAD_MIB");
    const long value = mib ? std::atol(mib) : 0;
    return static_cast<std::int64_t>(value > 0 ? value : 256) << 20;
  }();
  return bytes;
}

fs::path scratchFolder() {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  return fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
}

struct Fixture {
  TemporaryFolder folder{"murla-hub-bench", scratchFolder()};
  const fs::path root = folder.path();
  FakeHuggingFaceHub hub;
  HubFile file;

  Fixture() {
    Logging::setMinimumLevel(LogLevel::error);
    std::string content(static_cast<std::size_t>(fileBytes()), '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(content.data() + i, &x, 8);
    }
    hub.addFile(repo, path, std::move(content)).chunkBytes = 1 << 20;
    HuggingFaceHub::Config config;
    config.endpoint = hub.endpoint();
    file = HuggingFaceHub(config).listFiles(repo)->front();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One download by the shared downloader; false when it failed.
bool downloadOnce(bool verified) {
  auto& f = fixture();
  HuggingFaceHub::Config config;
  config.endpoint = f.hub.endpoint();
  HubFile file = f.file;
  if (!verified) file.sha256.reset();
  fs::remove(f.root / path);
  auto size = HuggingFaceHub(config).download(repo, file, f.root, nullptr);
  return size && *size == fileBytes();
}

// One `curl -s -o` of the same file; false when it failed.
bool curlOnce() {
  auto& f = fixture();
  const std::string url = f.hub.endpoint() + "/" + repo + "/resolve/main/" + path;
  const std::string target = (f.root / "curl-copy.bin").string();
  fs::remove(target);
  const char* argv[] = {"curl", "-s", "-o", target.c_str(), url.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  return ::posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0 &&
         ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// libcurl writing what it receives straight to the file; false when it failed.
bool libcurlOnce() {
  auto& f = fixture();
  const std::string url = f.hub.endpoint() + "/" + repo + "/resolve/main/" + path;
  const fs::path target = f.root / "libcurl-copy.bin";
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fd);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
    const int out = *static_cast<int*>(user);
    size_t left = size * count;
    while (left > 0) {
      const ssize_t n = ::write(out, data, left);
      if (n <= 0) return 0;
      data += n;
      left -= static_cast<size_t>(n);
    }
    return size * count;
  });
  long status = 0;
  const bool ok = curl_easy_perform(easy) == CURLE_OK &&
                  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_easy_cleanup(easy);
  ::close(fd);
  return ok && static_cast<std::int64_t>(fs::file_size(target)) == fileBytes();
}

void download(benchmark::State& state, bool verified) {
  fixture();  // made before the clock runs
  for (auto _ : state) {
    if (!downloadOnce(verified)) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(state.iterations() * fileBytes());
}

void BM_HubDownloadVerified(benchmark::State& state) { download(state, true); }
void BM_HubDownloadSizeOnly(benchmark::State& state) { download(state, false); }

void reference(benchmark::State& state, const std::function<bool()>& once) {
  fixture();
  for (auto _ : state) {
    if (!once()) {
      state.SkipWithError("the reference download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * fileBytes());
}

void BM_CurlToFile(benchmark::State& state) { reference(state, curlOnce); }
void BM_LibcurlToFile(benchmark::State& state) { reference(state, libcurlOnce); }

double millisecondsOf(const std::function<bool()>& work, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = work() && ok;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// range(0): 0 libcurl, 1 the curl program; range(1): whether ours checks the digest.
void BM_HubDownloadAgainst(benchmark::State& state) {
  const std::function<bool()> theirs = state.range(0) == 0 ? libcurlOnce : curlOnce;
  const bool verified = state.range(1) != 0;
  const auto ours = [verified] { return downloadOnce(verified); };
  bool ok = true;
  millisecondsOf(ours, ok);  // warm-up: the server's first connection, the file system's first pages
  millisecondsOf(theirs, ok);
  if (!ok) return state.SkipWithError("a download failed");
  double oursTotal = 0, theirsTotal = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    double oursNow = 0;
    if (oursFirst) {
      oursNow = millisecondsOf(ours, ok);
      theirsTotal += millisecondsOf(theirs, ok);
    } else {
      theirsTotal += millisecondsOf(theirs, ok);
      oursNow = millisecondsOf(ours, ok);
    }
    oursFirst = !oursFirst;
    oursTotal += oursNow;
    if (!ok) return state.SkipWithError("a download failed");
    state.SetIterationTime(oursNow / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursTotal / n;
  state.counters["reference_ms"] = theirsTotal / n;
  state.counters["ours_over_reference"] = oursTotal / theirsTotal;
  state.counters["MiB"] = static_cast<double>(fileBytes() >> 20);
  state.SetBytesProcessed(state.iterations() * fileBytes());
}

BENCHMARK(BM_HubDownloadVerified)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HubDownloadSizeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibcurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HubDownloadAgainst)
    ->ArgNames({"reference", "verified"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
