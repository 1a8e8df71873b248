/*
 * Decodes the effects once into audioBuffers_ and plays each on its own voice of player_. The
 * service's operations run as jobs on executor_, so the player, the buffers and the flags are used
 * by one job at a time; playNow, stopAllNow, preloadSound and startEngine belong inside such a
 * job. Settings are read afresh for each play, so a change counts from the next sound on. The
 * output starts with setEnabled or the first playable sound, and stops when effects are switched
 * off or the service ends.
 */
#include "Murla/Clients/SoundEffects/SoundEffectsClientLive.h"

#include <string>
#include <utility>

#include "Murla/Platform/Resources/ApplicationResources.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Settings/MurlaSettings.h"

namespace {
const Logger& logger() { return MurlaLog::sound(); }
// The enumerator's position, 0 for pasteTranscript up to 3 for cancel, so no two effects share a
// voice.
int voiceOf(SoundEffect effect) { return static_cast<int>(effect); }
}  // namespace

SoundEffectsClient SoundEffectsClient::live(std::shared_ptr<SoundEffectsClientLive> service) {
  SoundEffectsClient client;
  client.play = [service](SoundEffect effect) { service->play(effect); };
  client.stop = [service](SoundEffect effect) { service->stop(effect); };
  client.stopAll = [service] { service->stopAll(); };
  client.preloadSounds = [service] { service->preloadSounds(); };
  client.setEnabled = [service](bool enabled) { service->setEnabled(enabled); };
  return client;
}

SoundEffectsClientLive::SoundEffectsClientLive(Configuration configuration)
    : configuration_(std::move(configuration)) {
  if (!configuration_.resource) configuration_.resource = ApplicationResources::url;
  if (!configuration_.settings) {
    // One Shared object lives in the closure and serves every read.
    configuration_.settings = [shared = std::make_shared<Shared<MurlaSettings>>(settingsFileKey())] {
      MurlaSettings settings = shared->get();
      return SoundEffectsSettings{settings.soundEffectsEnabled, settings.soundEffectsVolume};
    };
  }
}

SoundEffectsClientLive::~SoundEffectsClientLive() {
  executor_.run([this] {
    player_.stopAll();
    player_.stopEngine();
  });
}

float SoundEffectsClientLive::playbackVolume(double setting) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0. Otherwise 0.1
  // stays 0.1 and 0.5 becomes 0.2.
  if (!(setting > 0)) return 0.0f;
  return static_cast<float>(std::min(setting, baselineVolume));
}

void SoundEffectsClientLive::play(SoundEffect effect) {
  executor_.post([this, effect] { playNow(effect); });
}

void SoundEffectsClientLive::stop(SoundEffect effect) {
  executor_.post([this, effect] { player_.stop(voiceOf(effect)); });
}

void SoundEffectsClientLive::stopAll() {
  executor_.post([this] { stopAllNow(); });
}

void SoundEffectsClientLive::preloadSounds() {
  executor_.run([this] {
    if (isSetup_) return;
    for (auto effect : SoundEffects::allCases) preloadSound(effect);
    // Set even if a sound failed to load: it is not tried again, and its error is logged once.
    isSetup_ = true;
  });
}

void SoundEffectsClientLive::setEnabled(bool) {
  // Callers set the setting first; the setting decides.
  executor_.run([this] {
    // Loads even when effects are switched off, so that a play after switching them on finds its
    // buffer.
    if (!isSetup_) {
      for (auto effect : SoundEffects::allCases) preloadSound(effect);
      isSetup_ = true;
    }
    if (configuration_.settings().soundEffectsEnabled) {
      startEngine();
    } else {
      stopAllNow();
      // The flag says that start() once succeeded, isRunning() what the player reports now; either
      // is reason enough to stop.
      if (isEngineRunning_ || player_.isRunning()) player_.stopEngine();
      isEngineRunning_ = false;
    }
  });
}

bool SoundEffectsClientLive::isEngineRunning() {
  return executor_.run([this] { return isEngineRunning_ && player_.isRunning(); });
}

void SoundEffectsClientLive::playNow(SoundEffect effect) {
  // Comes before the lookup, so a sound that was never loaded logs nothing while effects are off.
  if (!configuration_.settings().soundEffectsEnabled) return;
  auto buffer = audioBuffers_.find(effect);
  if (buffer == audioBuffers_.end()) {
    logger().error("Requested sound %s not preloaded", SoundEffects::rawValue(effect));
    return;
  }
  startEngine();
  float volume = playbackVolume(configuration_.settings().soundEffectsVolume);
  const AudioFileContents& sound = buffer->second;
  // A failure here has been logged by startEngine (no output to play on).
  (void)player_.play(voiceOf(effect), sound.samples, PulseSoundFormat{sound.sampleRate, sound.channels}, volume);
}

void SoundEffectsClientLive::stopAllNow() { player_.stopAll(); }

void SoundEffectsClientLive::preloadSound(SoundEffect effect) {
  std::string name(SoundEffects::rawValue(effect));
  auto path = configuration_.resource(name, "mp3");
  if (!path) {
    logger().error("Missing sound resource %s.%s", name, "mp3");
    return;
  }
  auto contents = readAudioFile(*path);
  if (!contents) {
    logger().error("Failed to load sound %s: %s", name, contents.error().description);
    return;
  }
  // Reached only on success; playNow takes a missing entry to mean not loaded.
  audioBuffers_[effect] = std::move(*contents);
}

void SoundEffectsClientLive::startEngine() {
  // If the output has stopped since it was started, the flag is still true but isRunning() is not,
  // and the player is started again.
  if (isEngineRunning_ && player_.isRunning()) return;
  if (auto started = player_.start(); started)
    isEngineRunning_ = true;
  else
    logger().error("Failed to start sound output: %s", started.error().message);
}
