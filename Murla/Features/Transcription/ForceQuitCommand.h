#pragma once
// The spoken command that ends the application: "force quit murla" or "force quit kiv", each optionally
// followed by "now". Capitals, accents, punctuation and hyphens do not matter ("Force-quit, Murla now!"
// is the command); any further word defeats it ("please force quit murla" is dictated text).
#include <string>
#include <string_view>

namespace ForceQuitCommand {
// The text folded for case and diacritics, cut at every character that is not a letter, mark or digit,
// and joined with single blanks.
std::string normalized(std::string_view text);
bool matches(std::string_view text);
}  // namespace ForceQuitCommand
