#pragma once
// The regular-expression work shared by the word-rule appliers, on ICU UTF-16 text.
//
// Every replacement runs under an ICU time limit so that a user's pattern with catastrophic backtracking
// cannot hang dictation: the limit counts match-engine steps over the whole replacement of one rule
// (a step is about a millisecond of work on a desktop machine); typical rules over a 10,000-word
// transcript use a few steps. A replacement that fails (time limit, stack limit, bad template) leaves the
// text exactly as it was.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace WordRuleRegex {
inline constexpr std::int32_t timeLimitSteps = 50;

// The compiled pattern, or null when it does not compile.
std::unique_ptr<icu::RegexPattern> compile(const icu::UnicodeString& pattern, std::uint32_t flags);

// Every match replaced by the ICU template (`$n` names a group, a backslash quotes the next character).
// On failure the ICU status (U_REGEX_TIME_OUT for the time limit) and no text.
std::expected<icu::UnicodeString, UErrorCode> replaceAll(const icu::RegexPattern& pattern,
                                                         const icu::UnicodeString& text,
                                                         const icu::UnicodeString& replacementTemplate);

// One word rule ready to run: the text the user typed (named in the log), the expression matched
// case-insensitively, and the template its matches are replaced by.
struct PreparedRule {
  std::string_view userText;
  icu::UnicodeString expression;
  icu::UnicodeString replacementTemplate;
};

// Runs `rules` over the UTF-8 `text` in order, each on the previous one's result. A rule whose expression
// does not compile is passed over; one whose replacement fails leaves the text as it was and is logged as
// an error with `failureLog`, a format taking the user's text and the ICU status name. Answers the
// result, or nothing when no rule changed the text.
std::optional<icu::UnicodeString> replaceInOrder(std::string_view text, std::span<const PreparedRule> rules,
                                                 std::string_view failureLog);

// White space and line breaks (the Unicode White_Space property) removed from both ends.
icu::UnicodeString trimmed(const icu::UnicodeString& text);

// `text` as a pattern that matches it literally: a backslash before every ASCII character that is
// neither a letter, a digit nor a space.
icu::UnicodeString escapedPattern(const icu::UnicodeString& text);

// `text` as a template that inserts it literally, except that "$" followed by the digit of an existing
// group (0 ... groupCount, groupCount below 10) still names that group. Every other "$" is quoted, so it
// comes out as typed instead of failing the replacement.
icu::UnicodeString templateKeepingGroupReferences(const icu::UnicodeString& text, std::int32_t groupCount);
}  // namespace WordRuleRegex
