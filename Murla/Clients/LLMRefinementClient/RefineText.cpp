/*
 * Wraps a transcript in dictation tags for the model and strips tags, code fences and quotation
 * marks from what comes back. Cleaning runs from the outside in: white space, tags, fence, one
 * pair of quotes, then white space again, because each layer can only be seen at the ends once the
 * one around it is gone. Tags and fences are matched as bytes first and then checked against ICU
 * grapheme boundaries, so a mark joined to a combining accent is left alone. The functions share
 * no state.
 */
#include "Murla/Clients/LLMRefinementClient/RefineText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace RefineText {
namespace {

// The characters tested by value are control characters, which Unicode does not class as
// separators, so the category check below would miss them. A zero-width space is a format
// character and does not count.
bool isWhitespace(UChar32 c) {
  if (c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Grapheme cluster boundaries of one UTF-8 text, as byte offsets.
class Graphemes {
 public:
  // ICU reads the bytes in place, so the viewed text must outlive this object and stay unchanged
  // while it is queried. If ICU cannot set up the iterator it is dropped, and the methods fall
  // back to single bytes, with each offset counted as a boundary.
  explicit Graphemes(std::string_view text) : text_(text) {
    UErrorCode status = U_ZERO_ERROR;
    utext_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) iterator_->setText(utext_, status);
    if (U_FAILURE(status)) iterator_.reset();
  }
  ~Graphemes() { utext_close(utext_); }
  Graphemes(const Graphemes&) = delete;
  Graphemes& operator=(const Graphemes&) = delete;

  bool isBoundary(size_t offset) {
    if (offset == 0 || offset >= text_.size() || !iterator_) return true;
    // The iterator runs over a UTF-8 UText, so its positions are byte offsets and need no
    // conversion from UTF-16.
    return iterator_->isBoundary(static_cast<int32_t>(offset));
  }
  std::string_view first() {
    if (!iterator_ || text_.empty()) return text_.substr(0, 1);
    iterator_->first();
    return text_.substr(0, static_cast<size_t>(iterator_->next()));
  }
  std::string_view last() {
    if (!iterator_ || text_.empty()) return text_.substr(text_.empty() ? 0 : text_.size() - 1);
    iterator_->last();
    return text_.substr(static_cast<size_t>(iterator_->previous()));
  }
  // Whether the text holds at least two clusters.
  bool atLeastTwo() { return !text_.empty() && first().size() < text_.size(); }

 private:
  std::string_view text_;
  UText* utext_ = nullptr;
  std::unique_ptr<icu::BreakIterator> iterator_;
};

// The byte match alone would accept "[DICTATION]" followed by U+0301, where the accent belongs to
// the bracket; the boundary check rejects it.
bool hasPrefix(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix) && Graphemes(text).isBoundary(prefix.size());
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  return text.ends_with(suffix) && Graphemes(text).isBoundary(text.size() - suffix.size());
}

}  // namespace

std::string userMessage(std::string_view transcript) {
  std::string message(openTag);
  message += transcript;
  message += closeTag;
  return message;
}

std::string trimWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // U8_NEXT yields a negative value for malformed UTF-8. Trimming stops there, so broken bytes
    // are kept rather than skipped.
    if (c < 0 || !isWhitespace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // Stepping back is limited by begin, so the two scans cannot cross; a text of nothing but
    // blanks has already ended the first loop with begin equal to length.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !isWhitespace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string stripDictationTags(std::string_view text) {
  std::string s = trimWhitespace(text);
  if (hasPrefix(s, openTag)) s.erase(0, openTag.size());
  if (hasSuffix(s, closeTag)) s.erase(s.size() - closeTag.size());
  return trimWhitespace(s);
}

std::string cleanRefineOutput(std::string_view text) {
  constexpr std::string_view fence = "```";
  std::string s = trimWhitespace(stripDictationTags(text));
  if (hasPrefix(s, fence)) {
    // For "```text\nHi\n```" this removes the eight bytes up to and including the line feed,
    // language name included. Without a line feed the opening fence stays, since the language name
    // could not be told from the content.
    if (const size_t lineFeed = s.find('\n'); lineFeed != std::string::npos) s.erase(0, lineFeed + 1);
    if (hasSuffix(s, fence)) s.erase(s.size() - fence.size());
    s = trimWhitespace(s);
  }
  // Built only after the last edit to s, because it keeps a view into that string.
  Graphemes graphemes(s);
  if (graphemes.atLeastTwo()) {
    const std::string_view first = graphemes.first();
    const std::string_view last = graphemes.last();
    // Both marks are one byte long, so dropping one byte at each end is exact: "\"\"" has size 2
    // and becomes substr(1, 0), the empty string. The views first and last point into s and must
    // not be used after this assignment.
    if (first == last && (first == "\"" || first == "'")) s = s.substr(1, s.size() - 2);
  }
  return trimWhitespace(s);
}

}  // namespace RefineText
