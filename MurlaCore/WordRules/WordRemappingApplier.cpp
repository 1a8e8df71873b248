#include "MurlaCore/WordRules/WordRemappingApplier.h"

#include "MurlaCore/Logging/MurlaLog.h"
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
  icu::UnicodeString working = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  bool changed = false;
  for (const auto& rule : remappings) {
    if (!rule.isEnabled) continue;
    auto match = WordRuleRegex::trimmed(icu::UnicodeString::fromUTF8(rule.match));
    if (match.isEmpty()) continue;
    icu::UnicodeString expression = u"(?<!\\w)" + WordRuleRegex::escapedPattern(match) + u"(?!\\w)";
    auto compiled = WordRuleRegex::compile(expression, UREGEX_CASE_INSENSITIVE);
    if (!compiled) continue;
    // The escaped match has no groups of its own: "$0" is the only group reference.
    auto replacement = icu::UnicodeString::fromUTF8(decodedReplacement(rule.replacement));
    auto result = WordRuleRegex::replaceAll(*compiled, working,
                                            WordRuleRegex::templateKeepingGroupReferences(replacement, 0));
    if (!result) {
      MurlaLog::transcription().error("Word remapping \"%s\" skipped: replacing failed (%{public}s)", rule.match,
                                      u_errorName(result.error()));
      continue;
    }
    if (*result != working) {
      changed = true;
      working = std::move(*result);
    }
  }
  if (!changed) return std::string(text);
  std::string out;
  working.toUTF8String(out);
  return out;
}
}  // namespace WordRemappingApplier
