#pragma once
// The sound-effects player behind SoundEffectsClient: the four sounds decoded into memory once and played
// through the sound server, one voice per sound, so different sounds overlap and replaying a sound
// restarts it. The volume follows the setting up to a ceiling of 0.2 (a linear amplitude factor).
//
// Operations run one at a time on the service's own executor. play, stop and stopAll are posted and
// return at once; preloadSounds and setEnabled wait until done. Failures are logged under "SoundEffect"
// and never reach the caller; a sound that cannot be loaded stays silent.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "Murla/Platform/PulseAudio/PulseSoundPlayer.h"
#include "MurlaCore/Shared/SerialExecutor.h"

// The two sound settings, read at the moment of use.
struct SoundEffectsSettings {
  bool soundEffectsEnabled = true;
  double soundEffectsVolume = 0.2;
};

class SoundEffectsClientLive {
 public:
  static constexpr double baselineVolume = 0.2;

  struct Configuration {
    // Unset: the shared settings bound to the settings file.
    std::function<SoundEffectsSettings()> settings;
    // Where a sound's resource file is (name = the effect's raw value, extension "mp3"); unset: the
    // application's resources.
    std::function<std::optional<std::filesystem::path>(std::string_view name, std::string_view extension)> resource;
  };

  explicit SoundEffectsClientLive(Configuration configuration);
  ~SoundEffectsClientLive();  // stops every sound and the output
  SoundEffectsClientLive(const SoundEffectsClientLive&) = delete;
  SoundEffectsClientLive& operator=(const SoundEffectsClientLive&) = delete;

  void play(SoundEffect effect);
  void stop(SoundEffect effect);
  void stopAll();
  void preloadSounds();
  void setEnabled(bool enabled);

  // The playback volume for a volume setting: 0 for 0 and below, else at most baselineVolume.
  static float playbackVolume(double setting);
  // Whether the output is running (waits for the operations posted before).
  bool isEngineRunning();

 private:
  void playNow(SoundEffect effect);
  void stopAllNow();
  void preloadSound(SoundEffect effect);
  void startEngine();

  Configuration configuration_;
  PulseSoundPlayer player_;
  std::map<SoundEffect, AudioFileContents> audioBuffers_;
  bool isEngineRunning_ = false;
  bool isSetup_ = false;
  SerialExecutor executor_{"SoundEffects"};  // last: its jobs use the members above
};
