#pragma once
// The media players on the D-Bus session bus that implement MPRIS (bus names beginning with
// "org.mpris.MediaPlayer2."): what each is doing, and pausing or resuming one.
//
// A player is addressed by its unique connection name (":1.42"), the process that owned the player's name
// when it was listed, so a later call reaches that same process or nobody. Names come from the bus only;
// none is ever put into a command line or script.
//
// Thread-safety: blocking calls that may be made from any thread (not from a thread whose event loop
// serves one of the players). The process needs a QCoreApplication. Each call waits at most the time-out.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct MprisPlayer {
  std::string busName;     // "org.mpris.MediaPlayer2.vlc"
  std::string uniqueName;  // ":1.42"
  std::string playbackStatus;  // "Playing", "Paused" or "Stopped"

  // The part of the bus name after "org.mpris.MediaPlayer2.", for log lines ("vlc").
  std::string shortName() const;
};

class MprisPlayers {
 public:
  explicit MprisPlayers(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

  // Every player on the bus with its status; a player that does not answer is left out.
  std::vector<MprisPlayer> players();
  // The player's PlaybackStatus now; nothing when it does not answer (gone, hung).
  std::optional<std::string> playbackStatus(const MprisPlayer& player);
  // Player.Pause / Player.Play on the player's unique name; false when the call failed.
  bool pause(const MprisPlayer& player);
  bool play(const MprisPlayer& player);

 private:
  std::chrono::milliseconds timeout_;
};
