/*
 * Turns two machine figures and the repository's listing into two lists of model names and one
 * default. The memory filter runs first and the default is then searched among the names that
 * passed it, so a default that is set is always a supported model.
 */
#include "Murla/Clients/Transcription/WhisperRecommendation.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::uint64_t gibibyte = 1ull << 30;
constexpr std::array<std::string_view, 5> ladder{"large-v3-turbo", "medium", "small", "base", "tiny"};

// Answers an index into `ladder`: 16 GiB with 6 cores fails the first test and passes the second,
// giving 2, "small".
std::size_t preferredStep(const MachineFacts& machine) {
  if (machine.memoryBytes >= 16 * gibibyte && machine.cores >= 8) return 0;
  if (machine.memoryBytes >= 8 * gibibyte && machine.cores >= 4) return 2;
  return 3;
}

}  // namespace

MachineFacts MachineFacts::current() {
  MachineFacts facts;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) facts.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) facts.cores = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return facts;
}

ModelSupport recommendWhisperModels(const std::vector<WhisperModelFile>& listed, const MachineFacts& machine) {
  ModelSupport support;
  for (const auto& model : listed) {
    // A 3 GiB file counts as 12 GiB, which fits a 16 GiB machine but not an 8 GiB one. A negative
    // size is clamped to 0 and fits.
    const bool fits = !model.sizeBytes || static_cast<std::uint64_t>(std::max<std::int64_t>(0, *model.sizeBytes)) * 4 <=
                                              machine.memoryBytes;
    (fits ? support.supported : support.disabled).push_back(model.name);
  }
  auto supported = [&](std::string_view name) {
    return std::find(support.supported.begin(), support.supported.end(), name) != support.supported.end();
  };
  for (std::size_t step = preferredStep(machine); step < ladder.size(); ++step) {
    if (supported(ladder[step])) {
      support.defaultModel = std::string(ladder[step]);
      return support;
    }
  }
  if (!support.supported.empty()) support.defaultModel = support.supported.front();
  return support;
}
