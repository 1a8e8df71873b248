#pragma once
// Other audio while recording: pausing the media players that are playing and resuming exactly those
// afterwards, or muting the default output and putting its mute and volume back afterwards.
//
// Players are reached over MPRIS on the session bus. Every player whose status is "Playing" is paused
// and remembered; resuming plays only those, in the same processes, and only those still paused (a player
// the user stopped or started again meanwhile is left as it is). When no player could be paused but
// one still reports "Playing", the play/pause media key is posted instead, and posted again to resume.
// Nothing here fails towards the caller: failures are logged ("Media" for players, "Recording" for the
// output volume) and leave nothing to undo.
//
// Thread-safety: blocking calls; the recording service makes them on its executor, one at a time. The
// process needs a QCoreApplication (for the bus).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Murla/Platform/Mpris/MprisPlayers.h"
#include "Murla/Platform/PulseAudio/PulseAudioServer.h"

// What pauseMedia did, for resumeMedia.
struct PausedMedia {
  std::vector<MprisPlayer> pausedPlayers;
  bool didPauseMedia = false;  // the media key was posted

  bool empty() const { return pausedPlayers.empty() && !didPauseMedia; }
};

class MediaControl {
 public:
  struct Configuration {
    std::shared_ptr<PulseAudioServer> server;
    // Posts the play/pause media key (XF86AudioPlay); unset: through the session's key back end.
    std::function<void()> postPlayPauseMediaKey;
    std::chrono::milliseconds busTimeout{1500};
  };

  explicit MediaControl(Configuration configuration);
  ~MediaControl();

  PausedMedia pauseMedia();
  void resumeMedia(const PausedMedia& paused);

  // Mutes the default output and answers its state before, or nothing when it could not be read (then
  // nothing was changed).
  std::optional<PulseSinkOutput> muteSystemOutput();
  // Puts the output's volume and mute back as they were (on that output, even if another is now the
  // default).
  void restoreSystemOutput(const PulseSinkOutput& previous);

  // Whether any player reports "Playing".
  bool isMediaPlaying();

 private:
  void postMediaKey();

  Configuration configuration_;
  MprisPlayers players_;
  struct KeyBackend;
  std::unique_ptr<KeyBackend> keys_;
};
