#pragma once
// Tests: the settings file as it stands once every change made so far is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/JSONCoding.h"
#include "MurlaCore/Storage/StorageLocations.h"

// The settings record the file in `appFolder` holds (the defaults when there is no file); a file that does
// not decode fails the test.
inline MurlaSettings settingsOnDisk(const std::filesystem::path& appFolder) {
  Storage::FileWriter::flushAll();
  auto text = Storage::readFileIfExists(appFolder / settingsFileName);
  if (!text || !*text) return MurlaSettings();
  auto json = JSONCoding::parse(**text);
  EXPECT_TRUE(json) << "the settings file is no JSON";
  if (!json) return MurlaSettings();
  auto settings = MurlaSettings::fromJSON(*json);
  EXPECT_TRUE(settings) << "the settings file does not decode: " << settings.error().message;
  return settings.value_or(MurlaSettings());
}

// One value of the settings file in the user's application folder, by JSON pointer ("/hotkey/key"), as
// written: null while the file or the value is missing.
inline nlohmann::json settingsValueOnDisk(const char* pointer) {
  Storage::FileWriter::flushAll();
  std::ifstream in(Storage::appSupportFileURL(settingsFileName));
  const nlohmann::json file = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json::object();
  return file.value(nlohmann::json::json_pointer(pointer), nlohmann::json());
}
