#pragma once
// Tests: the settings record as the settings file in `appFolder` holds it now (the defaults when there is
// no file); a file that does not decode fails the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/JSONCoding.h"

inline MurlaSettings settingsOnDisk(const std::filesystem::path& appFolder) {
  auto text = Storage::readFileIfExists(appFolder / settingsFileName);
  if (!text || !*text) return MurlaSettings();
  auto json = JSONCoding::parse(**text);
  EXPECT_TRUE(json) << "the settings file is no JSON";
  if (!json) return MurlaSettings();
  auto settings = MurlaSettings::fromJSON(*json);
  EXPECT_TRUE(settings) << "the settings file does not decode: " << settings.error().message;
  return settings.value_or(MurlaSettings());
}
