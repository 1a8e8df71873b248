#pragma once
// The texts around a refine request: the user's turn sent to the model and the cleanup of its reply.
//
// White space, wherever these functions trim: Unicode general category Z (space, line and paragraph
// separators), tab, U+000A to U+000D and U+0085; trimming removes it from both ends only. "Characters"
// below are user-perceived characters (grapheme clusters): a quotation mark carrying a combining accent
// is not a quotation mark. Texts are UTF-8; none of these functions fails.
#include <string>
#include <string_view>

namespace RefineText {

inline constexpr std::string_view openTag = "[DICTATION]";
inline constexpr std::string_view closeTag = "[/DICTATION]";

// "[DICTATION]" + transcript + "[/DICTATION]", the transcript unchanged.
std::string userMessage(std::string_view transcript);

std::string trimWhitespace(std::string_view text);

// Trims; removes one leading "[DICTATION]" and then one trailing "[/DICTATION]" (exact, case-sensitive);
// trims again. Tags elsewhere stay.
std::string stripDictationTags(std::string_view text);

// stripDictationTags; then, for a reply opening with a "```" fence, drops the fence line (when there is a
// line feed) and a closing "```"; then drops one pair of enclosing '"' or '\'' (both ends the same mark,
// at least two characters); trims. Used on replies of the Ollama server.
std::string cleanRefineOutput(std::string_view text);

}  // namespace RefineText
