#include "MurlaCore/WordRules/WordRemovalApplier.h"

#include <array>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/WordRules/WordRuleRegex.h"

namespace {
struct CleanUpStep {
  const char16_t* pattern;
  const char16_t* replacement;
};
// Run in this order, case-sensitively, over the whole text.
constexpr std::array<CleanUpStep, 6> cleanUpSteps{{
    {u"[ \\t]{2,}", u" "},
    {u"[ \\t]+([,\\.!?;:])", u"$1"},
    {u"([,\\.!?;:])[ \\t]*\\1+", u"$1"},
    {u"(?m)^[ \\t]*[,\\.!?;:]+[ \\t]*", u""},
    {u"[ \\t]+\\n", u"\n"},
    {u"\\n[ \\t]+", u"\n"},
}};

const std::array<std::unique_ptr<icu::RegexPattern>, cleanUpSteps.size()>& cleanUpPatterns() {
  static const auto patterns = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, cleanUpSteps.size()> compiled;
    for (std::size_t i = 0; i < cleanUpSteps.size(); ++i)
      compiled[i] = WordRuleRegex::compile(icu::UnicodeString(cleanUpSteps[i].pattern), 0);
    return compiled;
  }();
  return patterns;
}

icu::UnicodeString cleanUp(icu::UnicodeString text) {
  const auto& patterns = cleanUpPatterns();
  for (std::size_t i = 0; i < cleanUpSteps.size(); ++i) {
    auto result = WordRuleRegex::replaceAll(*patterns[i], text, icu::UnicodeString(cleanUpSteps[i].replacement));
    if (result) {
      text = std::move(*result);
    } else {
      MurlaLog::transcription().error("Word removal tidying step %d failed: %{public}s", static_cast<int>(i + 1),
                                      u_errorName(result.error()));
    }
  }
  return WordRuleRegex::trimmed(text);
}
}  // namespace

namespace WordRemovalApplier {
std::string apply(std::string_view text, std::span<const WordRemoval> removals) {
  if (text.empty() || removals.empty()) return std::string(text);
  icu::UnicodeString working = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  bool changed = false;
  for (const auto& rule : removals) {
    if (!rule.isEnabled) continue;
    auto pattern = WordRuleRegex::trimmed(icu::UnicodeString::fromUTF8(rule.pattern));
    if (pattern.isEmpty()) continue;
    // The user's pattern sits in a non-capturing group so an alternation stays inside the word bounds.
    icu::UnicodeString expression = u"(?<!\\w)(?:" + pattern + u")(?!\\w)";
    auto compiled = WordRuleRegex::compile(expression, UREGEX_CASE_INSENSITIVE);
    if (!compiled) continue;
    auto result = WordRuleRegex::replaceAll(*compiled, working, icu::UnicodeString());
    if (!result) {
      MurlaLog::transcription().error("Word removal \"%s\" skipped: matching failed (%{public}s)", rule.pattern,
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
  cleanUp(std::move(working)).toUTF8String(out);
  return out;
}
}  // namespace WordRemovalApplier
