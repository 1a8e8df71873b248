#pragma once
// The starting word-rule lists of the settings: four filler removals and fifteen spoken-punctuation
// remappings, all enabled. Each list is built once per run on first use, with fresh random identifiers,
// and is the same value for the rest of the run (thread-safe).
#include <vector>

#include "MurlaCore/WordRules/WordRemapping.h"
#include "MurlaCore/WordRules/WordRemoval.h"

namespace DefaultWordRules {
const std::vector<WordRemoval>& removals();
const std::vector<WordRemapping>& remappings();
}  // namespace DefaultWordRules
