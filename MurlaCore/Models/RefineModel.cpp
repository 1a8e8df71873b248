/*
 * Converts a refine model to and from its JSON object and derives its folder name. Decoding reads
 * the nine keys first and looks for failures afterwards, so a model is built only when they have
 * all decoded. Encoding followed by decoding gives an equal model.
 */
#include "MurlaCore/Models/RefineModel.h"

#include <algorithm>

std::string RefineModel::localDirectoryName() const {
  // Works on a copy, as the repository name is the model's identity: "a/b" gives "a_b" and stays
  // "a/b" itself.
  std::string name = huggingFaceRepo;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

JSON RefineModel::toJSON() const {
  JSON json = JSON::object();
  json["displayName"] = displayName;
  json["huggingFaceRepo"] = huggingFaceRepo;
  json["accuracyStars"] = accuracyStars;
  json["speedStars"] = speedStars;
  json["storageSize"] = storageSize;
  json["sizeBytes"] = sizeBytes;
  if (badge) json["badge"] = *badge;
  if (summary) json["summary"] = *summary;
  if (ggufFile) json["ggufFile"] = *ggufFile;
  return json;
}

std::expected<RefineModel, DecodingError> RefineModel::fromJSON(const JSON& json) {
  if (!json.is_object()) return std::unexpected(DecodingError{"a refine model must be a JSON object"});
  using JSONCoding::optionalValue;
  using JSONCoding::requiredValue;
  RefineModel model;
  auto displayName = requiredValue<std::string>(json, "displayName");
  auto repo = requiredValue<std::string>(json, "huggingFaceRepo");
  auto accuracy = requiredValue<std::int64_t>(json, "accuracyStars");
  auto speed = requiredValue<std::int64_t>(json, "speedStars");
  auto storageSize = requiredValue<std::string>(json, "storageSize");
  auto sizeBytes = requiredValue<std::int64_t>(json, "sizeBytes");
  auto badge = optionalValue<std::string>(json, "badge");
  auto summary = optionalValue<std::string>(json, "summary");
  auto ggufFile = optionalValue<std::string>(json, "ggufFile");
  // Lists the errors in key order, so the first failing key is the one reported. The null pointers
  // matter: calling error() on a result that holds a value is undefined.
  for (const DecodingError* error :
       {displayName ? nullptr : &displayName.error(), repo ? nullptr : &repo.error(),
        accuracy ? nullptr : &accuracy.error(), speed ? nullptr : &speed.error(),
        storageSize ? nullptr : &storageSize.error(), sizeBytes ? nullptr : &sizeBytes.error(),
        badge ? nullptr : &badge.error(), summary ? nullptr : &summary.error(), ggufFile ? nullptr : &ggufFile.error()})
    if (error) return std::unexpected(*error);
  // Filled by position, so the order must follow the struct's fields. Swapping the two star counts
  // would still compile, since both are 64-bit integers.
  return RefineModel{*displayName, *repo, *accuracy, *speed, *storageSize, *sizeBytes, *badge, *summary, *ggufFile};
}
