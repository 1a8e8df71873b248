/*
 * Turns the refine settings into JSON and back, and fills the app details into the system prompt.
 * Decoding starts from a default-constructed value and overwrites only the fields that the JSON
 * supplies, stopping with an error instead of returning a half-read result. The mode names come
 * from rawValue in both directions, so writing and reading cannot drift apart.
 */
#include "MurlaCore/Settings/RefineSettings.h"

namespace {

// Scans the original text once and builds a new string, so a replacement that holds the
// placeholder itself is not expanded again. The placeholder must not be empty, or the search would
// stay at the same position for ever.
std::string replacingAll(std::string text, std::string_view placeholder, std::string_view replacement) {
  std::string result;
  size_t from = 0;
  for (size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
    result.append(text, from, at - from);
    result.append(replacement);
  }
  result.append(text, from, std::string::npos);
  return result;
}

// Reads key into field when present and not null; a value of the wrong kind fails.
template <class T>
std::optional<DecodingError> readInto(const JSON& json, std::string_view key, T& field) {
  // Two layers come back: the outer one holds a decoding error, the inner one is empty for a
  // missing or null key, which leaves the field at its default.
  auto value = JSONCoding::optionalValue<T>(json, key);
  if (!value) return value.error();
  if (*value) field = std::move(**value);
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(RefineRuntimeMode mode) {
  // A mode added to the enum is written as "bundled" until it gets its own branch here.
  return mode == RefineRuntimeMode::ollama ? "ollama" : "bundled";
}

std::optional<RefineRuntimeMode> refineRuntimeModeFromRawValue(std::string_view text) {
  for (auto mode : allRefineRuntimeModes)
    if (rawValue(mode) == text) return mode;
  return std::nullopt;
}

std::string RefineSettings::resolvedSystemPrompt(std::optional<std::string_view> appName,
                                                 std::optional<std::string_view> bundleID) const {
  const std::string_view name = appName && !appName->empty() ? *appName : "an unknown app";
  const std::string_view identifier = bundleID && !bundleID->empty() ? *bundleID : "unknown";
  // The name goes in first, so a "{bundleID}" inside an app name is filled in by the outer call.
  return replacingAll(replacingAll(systemPrompt, "{appName}", name), "{bundleID}", identifier);
}

JSON RefineSettings::toJSON() const {
  JSON json = JSON::object();
  json["isEnabled"] = isEnabled;
  json["runtimeMode"] = rawValue(runtimeMode);
  json["bundledModelID"] = bundledModelID;
  json["endpoint"] = endpoint;
  json["model"] = model;
  json["systemPrompt"] = systemPrompt;
  json["temperature"] = temperature;
  json["timeoutSeconds"] = timeoutSeconds;
  json["fallbackOnError"] = fallbackOnError;
  return json;
}

std::expected<RefineSettings, DecodingError> RefineSettings::fromJSON(const JSON& json) {
  if (!json.is_object()) return std::unexpected(DecodingError{"the refine settings must be a JSON object"});
  RefineSettings settings;
  if (auto error = readInto(json, "isEnabled", settings.isEnabled)) return std::unexpected(*error);
  auto mode = JSONCoding::optionalValue<std::string>(json, "runtimeMode");
  if (!mode) return std::unexpected(mode.error());
  if (*mode) {
    auto parsed = refineRuntimeModeFromRawValue(**mode);
    if (!parsed) return std::unexpected(DecodingError{"unknown refine runtime mode \"" + **mode + "\""});
    settings.runtimeMode = *parsed;
  }
  // The list is built in full, left to right, before the loop looks at it, so of several bad
  // fields the first one listed is reported.
  for (auto error : {readInto(json, "bundledModelID", settings.bundledModelID), readInto(json, "endpoint", settings.endpoint),
                     readInto(json, "model", settings.model), readInto(json, "systemPrompt", settings.systemPrompt),
                     readInto(json, "temperature", settings.temperature),
                     readInto(json, "timeoutSeconds", settings.timeoutSeconds),
                     readInto(json, "fallbackOnError", settings.fallbackOnError)})
    if (error) return std::unexpected(*error);
  // An identifier the catalogue does not know gives no result here and stays as it was read.
  if (auto current = RefineModelCatalog::currentID(settings.bundledModelID)) settings.bundledModelID = *current;
  return settings;
}
