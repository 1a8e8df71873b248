#pragma once
// One entry of the list of output languages; no code means automatic detection.
//
// JSON form: {"code", "name"}; "code" is left out when absent and read as absent when missing or null;
// "name" is required.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "MurlaCore/Storage/JSONCoding.h"

struct Language {
  std::optional<std::string> code;
  std::string name;

  // The code, or "auto" for the automatic entry. Lists of languages are keyed by it.
  std::string id() const { return code.value_or("auto"); }

  JSON toJSON() const;
  static std::expected<Language, DecodingError> fromJSON(const JSON& json);

  friend bool operator==(const Language&, const Language&) = default;
};

template <>
struct std::hash<Language> {
  std::size_t operator()(const Language& language) const noexcept {
    std::size_t h = std::hash<bool>{}(language.code.has_value());
    if (language.code) h = h * 31 + std::hash<std::string>{}(*language.code);
    return h * 31 + std::hash<std::string>{}(language.name);
  }
};
