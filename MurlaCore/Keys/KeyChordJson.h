#pragma once
// The JSON form shared by HotKey and KeyboardCommand: {"key": name, "modifiers": {"modifiers": [...]}}.
// "key" is left out when absent; on reading a missing or null "key" is no key, a name that is not one of
// the named keys fails, "modifiers" is required, and other keys are ignored.
#include <optional>

#include "MurlaCore/Keys/KeyboardKey.h"
#include "MurlaCore/Keys/Modifiers.h"

namespace KeyChordJson {
template <class BasicJson>
void write(BasicJson& j, const std::optional<KeyboardKey>& key, const Modifiers& modifiers) {
  j = BasicJson::object();
  if (key) j["key"] = *key;
  j["modifiers"] = modifiers;
}

template <class BasicJson>
void read(const BasicJson& j, std::optional<KeyboardKey>& key, Modifiers& modifiers) {
  if (!j.is_object())
    throw nlohmann::detail::type_error::create(302, std::string("key chord must be an object, not ") + j.type_name(), &j);
  std::optional<KeyboardKey> readKey;
  if (auto it = j.find("key"); it != j.end() && !it->is_null()) readKey = it->template get<KeyboardKey>();
  Modifiers readModifiers = j.at("modifiers").template get<Modifiers>();
  key = readKey;
  modifiers = readModifiers;
}
}  // namespace KeyChordJson
