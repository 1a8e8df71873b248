/*
 * Converts a language to and from JSON, stopping at the first member that cannot be read.
 */
#include "MurlaCore/Settings/Language.h"

JSON Language::toJSON() const {
  JSON json = JSON::object();
  if (code) json["code"] = *code;
  json["name"] = name;
  return json;
}

std::expected<Language, DecodingError> Language::fromJSON(const JSON& json) {
  if (!json.is_object()) return std::unexpected(DecodingError{"a language must be a JSON object"});
  auto code = JSONCoding::optionalValue<std::string>(json, "code");
  if (!code) return std::unexpected(code.error());
  auto name = JSONCoding::requiredValue<std::string>(json, "name");
  if (!name) return std::unexpected(name.error());
  // The outer dereference takes the successful result; what is moved is still an optional, empty
  // for automatic detection.
  return Language{std::move(*code), std::move(*name)};
}
