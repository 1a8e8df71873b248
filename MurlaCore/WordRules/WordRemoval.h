#pragma once
// One word-removal rule: a regular-expression fragment (ICU syntax) whose whole-word matches are deleted
// from a transcript, case-insensitively. A disabled rule is skipped.
//
// JSON: {"id": UUID text, "isEnabled": Boolean, "pattern": text}; every key is required and typed.
// Reading errors are nlohmann::json exceptions.
#include <string>

#include "MurlaCore/Shared/Uuid.h"

struct WordRemoval {
  Uuid id = Uuid::random();
  bool isEnabled = true;
  std::string pattern;

  friend bool operator==(const WordRemoval&, const WordRemoval&) = default;
};

template <class BasicJson>
void to_json(BasicJson& j, const WordRemoval& rule) {
  j = BasicJson::object();
  j["id"] = rule.id;
  j["isEnabled"] = rule.isEnabled;
  j["pattern"] = rule.pattern;
}

template <class BasicJson>
void from_json(const BasicJson& j, WordRemoval& rule) {
  WordRemoval read{j.at("id").template get<Uuid>(), j.at("isEnabled").template get<bool>(),
                   j.at("pattern").template get<std::string>()};
  rule = std::move(read);
}
