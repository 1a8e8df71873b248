/*
 * Builds the two default rule lists in function-local statics, so the references handed out stay
 * valid until the program exits and callers see the same random identifiers on each call.
 */
#include "MurlaCore/WordRules/DefaultWordRules.h"

namespace DefaultWordRules {
const std::vector<WordRemoval>& removals() {
  static const std::vector<WordRemoval> list = [] {
    std::vector<WordRemoval> rules;
    // The plus repeats only the letter before it: "uh+" covers "uh" and "uhhh".
    for (const char* pattern : {"uh+", "um+", "er+", "hm+"}) rules.push_back({Uuid::random(), true, pattern});
    return rules;
  }();
  return list;
}

const std::vector<WordRemapping>& remappings() {
  static const std::vector<WordRemapping> list = [] {
    // Replacements are stored as typed: "\\n" is the two characters backslash and n.
    const std::pair<const char*, const char*> table[] = {
        {"comma", ","},
        {"period", "."},
        {"full stop", "."},
        {"question mark", "?"},
        {"exclamation mark", "!"},
        {"exclamation point", "!"},
        {"colon", ":"},
        {"semicolon", ";"},
        {"new line", "\\n"},
        {"new paragraph", "\\n\\n"},
        {"open paren", "("},
        {"close paren", ")"},
        {"open quote", "\""},
        {"close quote", "\""},
        {"ellipsis", "\u2026"},
    };
    std::vector<WordRemapping> rules;
    // The values follow WordRemapping's field order: id, isEnabled, match, replacement.
    for (const auto& [match, replacement] : table) rules.push_back({Uuid::random(), true, match, replacement});
    return rules;
  }();
  return list;
}
}  // namespace DefaultWordRules
