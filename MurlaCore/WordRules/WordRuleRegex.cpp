/*
 * Compiles and runs word rules on ICU's UTF-16 text. replaceInOrder carries one working text
 * through the rules: each is compiled, run by replaceAll under the time limit, and its result is
 * taken over only when it succeeded and differs. The other functions prepare the trimmed, escaped
 * or quoted strings that callers build their rules from.
 */
#include "MurlaCore/WordRules/WordRuleRegex.h"

#include <unicode/uchar.h>

#include "MurlaCore/Logging/MurlaLog.h"

namespace WordRuleRegex {
std::unique_ptr<icu::RegexPattern> compile(const icu::UnicodeString& pattern, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, flags, parseError, status));
  if (U_FAILURE(status)) return nullptr;
  return compiled;
}

std::expected<icu::UnicodeString, UErrorCode> replaceAll(const icu::RegexPattern& pattern,
                                                         const icu::UnicodeString& text,
                                                         const icu::UnicodeString& replacementTemplate) {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to the pattern and the text without copying them, so both must outlive it.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status)) return std::unexpected(status);
  matcher->setTimeLimit(timeLimitSteps, status);
  if (U_FAILURE(status)) return std::unexpected(status);
  // RegexMatcher::replaceAll ends quietly at a time-out, keeping the matches replaced so far; this loop
  // sees the failure and gives up on the whole replacement instead.
  icu::UnicodeString result;
  // find answers false both when no match is left and when it fails, so the status is checked
  // again after the loop, before the tail is added.
  while (matcher->find(status)) {
    matcher->appendReplacement(result, replacementTemplate, status);
    if (U_FAILURE(status)) return std::unexpected(status);
  }
  if (U_FAILURE(status)) return std::unexpected(status);
  matcher->appendTail(result);
  return result;
}

std::optional<icu::UnicodeString> replaceInOrder(std::string_view text, std::span<const PreparedRule> rules,
                                                 std::string_view failureLog) {
  icu::UnicodeString working = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  bool changed = false;
  for (const auto& rule : rules) {
    auto compiled = compile(rule.expression, UREGEX_CASE_INSENSITIVE);
    if (!compiled) continue;
    auto result = replaceAll(*compiled, working, rule.replacementTemplate);
    if (!result) {
      MurlaLog::transcription().error(failureLog, rule.userText, u_errorName(result.error()));
      continue;
    }
    // Each rule is compared with the text it was given, not with the original. With a to b and
    // then b to a, the text "a" ends as it began but still counts as changed.
    if (*result != working) {
      changed = true;
      working = std::move(*result);
    }
  }
  // Answering nothing lets the caller return its own bytes, without a round trip through UTF-16
  // that would replace malformed UTF-8.
  if (!changed) return std::nullopt;
  return working;
}

// Moves by whole code points, so a surrogate pair is not split. For a text of white space alone
// the first loop reaches the end, the second does not run, and the result is empty.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  std::int32_t start = 0;
  std::int32_t end = text.length();
  while (start < end) {
    UChar32 c = text.char32At(start);
    if (!u_isUWhiteSpace(c)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    std::int32_t last = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(last))) break;
    end = last;
  }
  return icu::UnicodeString(text, start, end - start);
}

// "a.m." becomes "a\.m\." and a line feed becomes "\x0A". Letters and digits must stay bare, since
// a backslash would give many of them a meaning, as in \w. Both halves of a surrogate pair are
// above 0x80 and are copied unchanged.
icu::UnicodeString escapedPattern(const icu::UnicodeString& text) {
  icu::UnicodeString escaped;
  for (std::int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text.charAt(i);
    bool plain = c >= 0x80 || c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                 (c >= u'A' && c <= u'Z');
    // Control characters cannot be quoted by a backslash; spell them as a hex escape.
    if (c < 0x20 || c == 0x7F) {
      static const char16_t hex[] = u"0123456789ABCDEF";
      escaped.append(u"\\x");
      escaped.append(hex[c >> 4]);
      escaped.append(hex[c & 0xF]);
      continue;
    }
    if (!plain) escaped.append(u'\\');
    escaped.append(c);
  }
  return escaped;
}

// With groupCount 0, "$0 $1" becomes "$0 \$1". A "$" at the end sees the null character as its
// next one, names no group and is quoted too.
icu::UnicodeString templateKeepingGroupReferences(const icu::UnicodeString& text, std::int32_t groupCount) {
  icu::UnicodeString result;
  for (std::int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text.charAt(i);
    if (c == u'\\') {
      result.append(u"\\\\");
    } else if (c == u'$') {
      char16_t next = i + 1 < text.length() ? text.charAt(i + 1) : u'\0';
      bool namesGroup = next >= u'0' && next <= u'9' && next - u'0' <= groupCount;
      if (!namesGroup) result.append(u'\\');
      result.append(c);
    } else {
      result.append(c);
    }
  }
  return result;
}
}  // namespace WordRuleRegex
