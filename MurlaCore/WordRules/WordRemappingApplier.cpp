#include "MurlaCore/WordRules/WordRemappingApplier.h"

#include <vector>

#include "MurlaCore/WordRules/WordRuleRegex.h"

namespace WordRemappingApplier {
std::string decodedReplacement(std::string_view replacement) {
  // One left-to-right pass: a backslash pair is taken first, so "\\n" is a backslash and the letter n.
  std::string decoded;
  decoded.reserve(replacement.size());
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c == '\\' && i + 1 < replacement.size()) {
      char next = replacement[i + 1];
      const char* stands = next == '\\' ? "\\" : next == 'n' ? "\n" : next == 't' ? "\t" : next == 'r' ? "\r" : nullptr;
      if (stands) {
        decoded += stands;
        ++i;
        continue;
      }
    }
    decoded += c;
  }
  return decoded;
}

std::string apply(std::string_view text, std::span<const WordRemapping> remappings) {
  std::vector<WordRuleRegex::PreparedRule> rules;
  for (const auto& rule : remappings) {
    if (!rule.isEnabled) continue;
    auto match = WordRuleRegex::trimmed(icu::UnicodeString::fromUTF8(rule.match));
    if (match.isEmpty()) continue;
    // The escaped match has no groups of its own: "$0" is the only group reference.
    auto replacement = icu::UnicodeString::fromUTF8(decodedReplacement(rule.replacement));
    rules.push_back({rule.match, u"(?<!\\w)" + WordRuleRegex::escapedPattern(match) + u"(?!\\w)",
                     WordRuleRegex::templateKeepingGroupReferences(replacement, 0)});
  }
  auto result =
      WordRuleRegex::replaceInOrder(text, rules, "Word remapping \"%s\" skipped: replacing failed (%{public}s)");
  if (!result) return std::string(text);
  std::string out;
  result->toUTF8String(out);
  return out;
}
}  // namespace WordRemappingApplier
