#pragma once
// One downloadable refine language model: a Hugging Face repository holding a 4-bit GGUF build of an
// instruct model, and what the model list shows about it.
//
// JSON form (the refine model list shipped with the application): an object with "displayName",
// "huggingFaceRepo", "accuracyStars", "speedStars", "storageSize", "sizeBytes" (all required; the stars and
// the size JSON integers), "badge" and "summary" (optional, may be null) and "ggufFile" (optional: the
// one .gguf file of the repository that the in-process runtime loads). Absent optionals are left out.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "MurlaCore/Storage/JSONCoding.h"

struct RefineModel {
  std::string displayName;
  std::string huggingFaceRepo;  // "owner/name"; the model's identity
  std::int64_t accuracyStars = 0;
  std::int64_t speedStars = 0;
  std::string storageSize;  // as shown, e.g. "940 MB"
  std::int64_t sizeBytes = 0;
  std::optional<std::string> badge;
  std::optional<std::string> summary;
  std::optional<std::string> ggufFile;

  const std::string& id() const { return huggingFaceRepo; }
  // The model's folder inside "refine-models": the repository with every "/" replaced by "_".
  std::string localDirectoryName() const;

  JSON toJSON() const;
  static std::expected<RefineModel, DecodingError> fromJSON(const JSON& json);

  bool operator==(const RefineModel&) const = default;
};
