/*
 * Picks a thread count from the machine's load at the moment of the call. chooseNow gathers the
 * core count and the load line, while runnableThreads and choose work on their arguments alone and
 * can be tested without a real machine.
 */
#include "MurlaCore/Shared/EngineThreads.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace EngineThreads {

namespace {

int chooseNow(int cap) {
  // hardware_concurrency may answer 0 when the count is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::ifstream file("/proc/loadavg");
  std::stringstream contents;
  contents << file.rdbuf();
  // Unknown load: assume every core is taken by something else, the safe side of the spinning barrier.
  const unsigned runnable = runnableThreads(contents.str()).value_or(cores + 1);
  return choose(cores, runnable, cap);
}

}  // namespace

int choose(unsigned cores, unsigned runnable, int cap) {
  // Both subtractions are guarded because unsigned values would wrap round. With 8 cores and 7
  // runnable threads, 6 are others and 2 cores are free.
  const unsigned others = runnable > 0 ? runnable - 1 : 0;
  const int free = cores > others ? static_cast<int>(cores - others) : 0;
  return std::clamp(free, 1, std::max(cap, 1));
}

std::optional<unsigned> runnableThreads(std::string_view loadavg) {
  // The fourth field is "<runnable>/<total>".
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    at = loadavg.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
  }
  const std::size_t slash = loadavg.find('/', at);
  if (slash == std::string_view::npos) return std::nullopt;
  unsigned value = 0;
  // The number must fill the whole stretch up to the slash, so an empty, non-numeric or
  // overflowing field gives no result.
  const auto [end, error] = std::from_chars(loadavg.data() + at, loadavg.data() + slash, value);
  if (error != std::errc() || end != loadavg.data() + slash) return std::nullopt;
  return value;
}

int foreground() { return chooseNow(foregroundCap); }

int preview() { return chooseNow(previewCap); }

}  // namespace EngineThreads
