/*
 * Resolves a pattern in two passes: the first collects the matching candidates and notes whether
 * one is downloaded, the second narrows and picks. Being downloaded therefore outranks being free
 * of "turbo".
 */
#include "MurlaCore/Models/ModelPatternMatcher.h"

#include <fnmatch.h>
#include <unicode/unistr.h>

namespace ModelPatternMatcher {
namespace {

bool globMatches(std::string_view pattern, std::string_view name) {
  // fnmatch needs null-terminated strings, which a string_view does not promise.
  const std::string p(pattern), n(name);
  return ::fnmatch(p.c_str(), n.c_str(), 0) == 0;
}

bool containsTurbo(std::string_view name) {
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  // Case folding makes "TURBO" and "Turbo" compare equal to "turbo".
  folded.foldCase();
  return folded.indexOf(icu::UnicodeString(u"turbo")) >= 0;
}

}  // namespace

bool isWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool matches(std::string_view pattern, std::string_view name) {
  return isWildcard(pattern) ? globMatches(pattern, name) : pattern == name;
}

std::optional<std::string> resolve(std::string_view pattern, const std::vector<Candidate>& candidates) {
  if (!isWildcard(pattern)) return std::string(pattern);
  std::vector<const Candidate*> matching;
  bool anyDownloaded = false;
  for (const auto& candidate : candidates) {
    if (!globMatches(pattern, candidate.name)) continue;
    // Points into the caller's vector, so no name is copied until the result is returned.
    matching.push_back(&candidate);
    anyDownloaded = anyDownloaded || candidate.isDownloaded;
  }
  if (matching.empty()) return std::nullopt;
  // Without the check, a list with nothing downloaded would be emptied and front() below would be
  // undefined.
  if (anyDownloaded) std::erase_if(matching, [](const Candidate* c) { return !c->isDownloaded; });
  for (const Candidate* candidate : matching)
    if (!containsTurbo(candidate->name)) return candidate->name;
  return matching.front()->name;
}

}  // namespace ModelPatternMatcher
