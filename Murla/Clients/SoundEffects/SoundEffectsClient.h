#pragma once
// The four short sounds that mark the steps of a dictation, and the service that plays them.
//
// SoundEffectsClient: play, stop and stopAll return at once (the caller does not wait for the sound);
// preloadSounds and setEnabled block until done. Nothing plays while sound effects are switched off in
// the settings. Callable from any thread. A member left unset reports "Unimplemented: '…'" and does
// nothing.
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "MurlaCore/Shared/Operation.h"

enum class SoundEffect { pasteTranscript, startRecording, stopRecording, cancel };

namespace SoundEffects {
inline constexpr std::array<SoundEffect, 4> allCases = {SoundEffect::pasteTranscript, SoundEffect::startRecording,
                                                         SoundEffect::stopRecording, SoundEffect::cancel};

// The raw value, equal to the case name; the sound's resource is that name with ".mp3".
constexpr std::string_view rawValue(SoundEffect effect) {
  switch (effect) {
    case SoundEffect::pasteTranscript: return "pasteTranscript";
    case SoundEffect::startRecording: return "startRecording";
    case SoundEffect::stopRecording: return "stopRecording";
    case SoundEffect::cancel: return "cancel";
  }
  return {};
}

constexpr std::optional<SoundEffect> fromRawValue(std::string_view raw) {
  for (auto effect : allCases)
    if (rawValue(effect) == raw) return effect;
  return std::nullopt;
}
}  // namespace SoundEffects

class SoundEffectsClientLive;

struct SoundEffectsClient {
  Operation<void(SoundEffect)> play{"SoundEffectsClient.play"};
  Operation<void(SoundEffect)> stop{"SoundEffectsClient.stop"};
  Operation<void()> stopAll{"SoundEffectsClient.stopAll"};
  Operation<void()> preloadSounds{"SoundEffectsClient.preloadSounds"};
  Operation<void(bool)> setEnabled{"SoundEffectsClient.setEnabled"};

  // The record forwarding every operation to one long-lived service (SoundEffectsClientLive.h).
  static SoundEffectsClient live(std::shared_ptr<SoundEffectsClientLive> service);
};
