#pragma once
// Glob matching of model names: turns a pattern such as "*medium*" into one concrete model name,
// preferring models already downloaded and avoiding "turbo" variants. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ModelPatternMatcher {

struct Candidate {
  std::string name;
  bool isDownloaded = false;
};

// A pattern containing "*" or "?" is a wildcard pattern (a bracket expression alone is not).
bool isWildcard(std::string_view pattern);

// Wildcard patterns: POSIX fnmatch without flags (case-sensitive, "*" also matches "/", backslash
// escapes). Other patterns: plain equality.
bool matches(std::string_view pattern, std::string_view name);

// A pattern without wildcards comes back unchanged. Otherwise: the matching candidates in the caller's
// order, narrowed to the downloaded ones when any is downloaded; the first whose name does not contain
// "turbo" in any case, else the first. Nothing when no candidate matches.
std::optional<std::string> resolve(std::string_view pattern, const std::vector<Candidate>& candidates);

}  // namespace ModelPatternMatcher
