#pragma once
// One word-remapping rule: a literal word or phrase (`match`, not a regular expression) replaced, as a
// whole word and case-insensitively, by `replacement`. The replacement is stored as typed: the escapes
// \n, \t, \r and \\ stand for a line feed, a tab, a carriage return and one backslash, and "$0" ... "$9"
// name the matched text (and groups); any other "$" is a literal dollar sign.
//
// JSON: {"id", "isEnabled", "match", "replacement"}; every key is required and typed.
#include <string>

#include "MurlaCore/Shared/Uuid.h"

struct WordRemapping {
  Uuid id = Uuid::random();
  bool isEnabled = true;
  std::string match;
  std::string replacement;

  friend bool operator==(const WordRemapping&, const WordRemapping&) = default;
};

template <class BasicJson>
void to_json(BasicJson& j, const WordRemapping& rule) {
  j = BasicJson::object();
  j["id"] = rule.id;
  j["isEnabled"] = rule.isEnabled;
  j["match"] = rule.match;
  j["replacement"] = rule.replacement;
}

template <class BasicJson>
void from_json(const BasicJson& j, WordRemapping& rule) {
  WordRemapping read{j.at("id").template get<Uuid>(), j.at("isEnabled").template get<bool>(),
                     j.at("match").template get<std::string>(), j.at("replacement").template get<std::string>()};
  rule = std::move(read);
}
