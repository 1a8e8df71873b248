/*
 * Converts a transcript to JSON and back. Reading checks one key after another and returns the
 * first error, so a Transcript is built only once every part has decoded. Both directions name the
 * same keys and use matching date and path helpers, so a change to one has to be made in the
 * other.
 */
#include "MurlaCore/History/Transcript.h"

#include "MurlaCore/Storage/FileURL.h"

JSON Transcript::toJSON() const {
  JSON json = JSON::object();
  // The history tests compare the written text, so the order of these assignments matters.
  json["id"] = id.uuidString();
  json["timestamp"] = JSONCoding::secondsSinceReferenceDate(timestamp);
  json["text"] = text;
  json["audioPath"] = FileURL::string(audioPath);
  json["duration"] = duration;
  if (sourceAppBundleID) json["sourceAppBundleID"] = *sourceAppBundleID;
  if (sourceAppName) json["sourceAppName"] = *sourceAppName;
  return json;
}

std::expected<Transcript, DecodingError> Transcript::fromJSON(const JSON& json) {
  using JSONCoding::optionalValue;
  using JSONCoding::requiredValue;
  if (!json.is_object()) return std::unexpected(DecodingError{"a transcript must be a JSON object"});
  auto idText = requiredValue<std::string>(json, "id");
  if (!idText) return std::unexpected(idText.error());
  // The value must first be text, then a UUID: "E621E1F8" passes the first check and fails here.
  auto id = Uuid::fromString(*idText);
  if (!id) return std::unexpected(DecodingError{"\"" + *idText + "\" is not a UUID"});
  auto timestamp = requiredValue<double>(json, "timestamp");
  if (!timestamp) return std::unexpected(timestamp.error());
  auto text = requiredValue<std::string>(json, "text");
  if (!text) return std::unexpected(text.error());
  auto url = requiredValue<std::string>(json, "audioPath");
  if (!url) return std::unexpected(url.error());
  auto audioPath = FileURL::path(*url);
  if (!audioPath) return std::unexpected(DecodingError{"\"audioPath\" is not an absolute file URL"});
  auto duration = requiredValue<double>(json, "duration");
  if (!duration) return std::unexpected(duration.error());
  // Two layers: an absent value is a success holding nullopt, a wrongly typed one is an error.
  auto bundleID = optionalValue<std::string>(json, "sourceAppBundleID");
  if (!bundleID) return std::unexpected(bundleID.error());
  auto name = optionalValue<std::string>(json, "sourceAppName");
  if (!name) return std::unexpected(name.error());
  // Initialised by position, so this list must follow the order of the fields.
  return Transcript{*id,       JSONCoding::dateFromReferenceSeconds(*timestamp),
                    std::move(*text), std::move(*audioPath), *duration, std::move(*bundleID), std::move(*name)};
}
