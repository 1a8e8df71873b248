#pragma once
// The settings feature's effects that outlive one reduction (SettingsFeature.h tells which action starts
// which). Bodies capture values only and read their clients from the store's dependencies.
#include <string>
#include <vector>

#include "Murla/Features/Settings/SettingsFeature.h"

namespace SettingsEffects {
using Effect = ::Effect<SettingsFeature::Action>;

Effect loginItem(bool registered);
Effect postUpdateAppMode();
Effect warmUpRecorder();
Effect setSoundEffectsEnabled(bool enabled);
Effect loadInputDevices();
Effect listRefineModels(std::string endpoint);
Effect testRefineConnection(std::string endpoint);
Effect requestMicrophone();
Effect requestAccessibility();
Effect requestInputMonitoring();
}  // namespace SettingsEffects
