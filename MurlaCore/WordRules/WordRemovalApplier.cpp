/*
 * Wraps each enabled removal pattern in whole-word bounds with an empty template and lets
 * WordRuleRegex::replaceInOrder delete the matches. Only when that reports a change does cleanUp
 * run, and it then works on the whole text, not just around the deletions. The tidying patterns
 * are compiled once and shared by later calls.
 */
#include "MurlaCore/WordRules/WordRemovalApplier.h"

#include <array>
#include <vector>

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

// cleanUp dereferences these entries without a null check, so each pattern in cleanUpSteps must
// compile.
const std::array<std::unique_ptr<icu::RegexPattern>, cleanUpSteps.size()>& cleanUpPatterns() {
  static const auto patterns = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, cleanUpSteps.size()> compiled;
    for (std::size_t i = 0; i < cleanUpSteps.size(); ++i)
      compiled[i] = WordRuleRegex::compile(icu::UnicodeString(cleanUpSteps[i].pattern), 0);
    return compiled;
  }();
  return patterns;
}

// A step that fails keeps the text of the step before it, and the later steps still run. "yes , ,
// no" becomes "yes,, no" in step 2 and "yes, no" in step 3.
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
  std::vector<WordRuleRegex::PreparedRule> rules;
  // Taken by reference because PreparedRule::userText is a view into rule.pattern, which must live
  // until the rules have run.
  for (const auto& rule : removals) {
    if (!rule.isEnabled) continue;
    // With its blanks kept, " uh " would not match in "a uh b", as the lookbehind would see the
    // "a".
    auto pattern = WordRuleRegex::trimmed(icu::UnicodeString::fromUTF8(rule.pattern));
    if (pattern.isEmpty()) continue;
    // The user's pattern sits in a non-capturing group so an alternation stays inside the word bounds.
    rules.push_back({rule.pattern, u"(?<!\\w)(?:" + pattern + u")(?!\\w)", icu::UnicodeString()});
  }
  auto result =
      WordRuleRegex::replaceInOrder(text, rules, "Word removal \"%s\" skipped: matching failed (%{public}s)");
  if (!result) return std::string(text);
  std::string out;
  cleanUp(std::move(*result)).toUTF8String(out);
  return out;
}
}  // namespace WordRemovalApplier
