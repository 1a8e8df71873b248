#pragma once
// Deletes the whole-word matches of the enabled removal rules from a text, case-insensitively, in list
// order, then tidies what the deletions left (doubled blanks, blanks before punctuation, repeated marks,
// marks at line starts, blanks at line ends) and trims the text. A text that no rule changed comes back
// exactly as it was, untidied.
//
// A pattern that does not compile is skipped. A rule whose matching exceeds the time limit counts as not
// matching and is logged. Pure and thread-safe.
#include <span>
#include <string>
#include <string_view>

#include "MurlaCore/WordRules/WordRemoval.h"

namespace WordRemovalApplier {
std::string apply(std::string_view text, std::span<const WordRemoval> removals);
}
