#pragma once
// Text without the blanks, tabs and line breaks around it (ASCII white space only: engine output, header
// values). Trimming by Unicode white space belongs to the word rules.
#include <string>
#include <string_view>

inline std::string trimmedAscii(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}
