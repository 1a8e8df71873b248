#pragma once
// Replaces each enabled rule's literal `match`, as a whole word and case-insensitively, by its decoded
// replacement, rule by rule in list order. Replacement escapes: \n, \t, \r and \\ become a line feed, a
// tab, a carriage return and one backslash; "$0" inserts the matched text as it stood; any other "$"
// comes out as typed. No tidying and no trimming. A rule whose replacement fails (time limit) leaves the
// text as it was and is logged; no word of the text is ever dropped. Pure and thread-safe.
#include <span>
#include <string>
#include <string_view>

#include "MurlaCore/WordRules/WordRemapping.h"

namespace WordRemappingApplier {
std::string apply(std::string_view text, std::span<const WordRemapping> remappings);

// The replacement with its escapes turned into the characters they stand for.
std::string decodedReplacement(std::string_view replacement);
}  // namespace WordRemappingApplier
