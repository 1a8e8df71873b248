#pragma once
// Short sounds played from memory on the PulseAudio server's default output, one voice per sound: a voice
// plays one sound at a time (playing again cuts the running one off and starts from the beginning), and
// different voices overlap. Each playing sound is a playback stream with the media role "event"; its
// samples are scaled by the volume given to play, so the volume is a linear amplitude factor relative
// to the output's own volume.
//
// start() connects (the "engine"); play() on a stopped player fails. Nothing here waits for a sound to
// end: play hands the samples to the server and returns after one round trip at most.
//
// Thread-safety: every member may be called from any thread.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "Murla/Platform/PulseAudio/PulseConnection.h"

struct PulseSoundFormat {
  int sampleRate = 0;
  int channels = 0;
};

class PulseSoundPlayer {
 public:
  explicit PulseSoundPlayer(std::string clientName = "Murla sound effects");
  ~PulseSoundPlayer();
  PulseSoundPlayer(const PulseSoundPlayer&) = delete;
  PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

  // Connects to the server; does nothing when already connected.
  std::expected<void, PulseError> start();
  // Stops every voice and disconnects.
  void stopEngine();
  bool isRunning() const;

  // Plays interleaved float samples on the voice, scaled by volume (0 … 1). The samples are copied.
  std::expected<void, PulseError> play(int voice, std::span<const float> samples, PulseSoundFormat format,
                                       float volume);
  void stop(int voice);
  void stopAll();

  struct Voice;  // shared with the libpulse callbacks

 private:
  mutable std::mutex mutex_;
  std::string clientName_;
  std::shared_ptr<PulseConnection> connection_;
  std::map<int, std::unique_ptr<Voice>> voices_;
};
