/*
 * Pauses media players or mutes the default output, and undoes either from the value the first
 * call handed back. The object keeps no record of what it paused or muted, so the caller must hold
 * on to the PausedMedia or PulseSinkOutput and pass it back once. The media key is a toggle:
 * resuming twice after the key fallback would flip playback again.
 */
#include "Murla/Clients/MediaControl/MediaControl.h"

#include <string>
#include <utility>

#include "Murla/Platform/KeyPost/KeyPosterFactory.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {
const Logger& media() { return MurlaLog::media(); }
const Logger& recording() { return MurlaLog::recording(); }

constexpr std::uint32_t xf86AudioPlay = 0x1008FF14;
constexpr int linuxKeyPlayPause = 164;  // KEY_PLAYPAUSE

std::string joined(const std::vector<MprisPlayer>& players) {
  std::string text;
  for (const auto& player : players) {
    if (!text.empty()) text += ", ";
    text += player.shortName();
  }
  return text;
}
}  // namespace

// The key back end, made on first use: most recordings never need it.
struct MediaControl::KeyBackend {
  std::unique_ptr<KeyPoster> poster;
  // Set before the attempt, so a back end that could not be made is not tried again and poster
  // stays null.
  bool tried = false;
};

MediaControl::MediaControl(Configuration configuration)
    : configuration_(std::move(configuration)),
      players_(configuration_.busTimeout),
      keys_(std::make_unique<KeyBackend>()) {}

// Defined here because deleting KeyBackend through its unique_ptr needs the complete type, which
// only this file has.
MediaControl::~MediaControl() = default;

PausedMedia MediaControl::pauseMedia() {
  PausedMedia paused;
  auto players = players_.players();
  if (!players.empty()) media().debug("Installed media players: %s", joined(players));
  for (const auto& player : players) {
    if (player.playbackStatus != "Playing") continue;
    if (players_.pause(player)) paused.pausedPlayers.push_back(player);
    else media().error("Failed to pause media apps: %s", player.shortName());
  }
  // One paused player is enough to skip the key. With two playing and one refusing, the toggle
  // could start the one just paused.
  if (!paused.pausedPlayers.empty()) {
    media().notice("Paused media players: %s", joined(paused.pausedPlayers));
    return paused;
  }
  // Asks the bus again, because a player that stopped since the first list would be started by the
  // key, not paused.
  if (isMediaPlaying()) {
    media().notice("Detected active audio on default output; sending media pause");
    postMediaKey();
    paused.didPauseMedia = true;
    media().notice("Paused media via media key fallback");
  }
  return paused;
}

void MediaControl::resumeMedia(const PausedMedia& paused) {
  if (!paused.pausedPlayers.empty()) {
    media().notice("Resuming players: %s", joined(paused.pausedPlayers));
    // A player whose status cannot be read is still told to play; only a known status other than
    // "Paused" skips it.
    for (const auto& player : paused.pausedPlayers) {
      // Someone who stopped or restarted the player meanwhile has decided for themselves.
      if (auto status = players_.playbackStatus(player); status && *status != "Paused") continue;
      if (!players_.play(player)) media().error("Failed to resume media apps: %s", player.shortName());
    }
  } else if (paused.didPauseMedia) {
    postMediaKey();
    media().notice("Resuming media via media key");
  }
}

bool MediaControl::isMediaPlaying() {
  for (const auto& player : players_.players())
    if (player.playbackStatus == "Playing") return true;
  return false;
}

std::optional<PulseSinkOutput> MediaControl::muteSystemOutput() {
  auto& server = *configuration_.server;
  auto defaults = server.defaults();
  if (!defaults || defaults->sinkName.empty()) {
    // Code 0 in the log means the server answered but named no default output.
    recording().error("Failed to get default output device: %d", defaults ? 0 : defaults.error().code);
    return std::nullopt;
  }
  auto previous = server.sinkOutput(defaults->sinkName);
  if (!previous) {
    recording().error("Failed to get system volume: %d", previous.error().code);
    return std::nullopt;
  }
  // The state was read before this, so the answer holds the earlier mute flag and not the one set
  // here.
  if (auto muted = server.setSinkMuted(previous->sinkName, true); !muted) {
    recording().error("Failed to set system volume: %d", muted.error().code);
    return std::nullopt;
  }
  return std::move(*previous);
}

void MediaControl::restoreSystemOutput(const PulseSinkOutput& previous) {
  auto& server = *configuration_.server;
  // Volume goes back while the output may still be muted, so a level raised meanwhile is not
  // heard. A failure here does not keep the mute state from being restored.
  if (auto volume = server.setSinkVolume(previous.sinkName, previous.channelVolumes); !volume)
    recording().error("Failed to set system volume: %d", volume.error().code);
  if (auto muted = server.setSinkMuted(previous.sinkName, previous.muted); !muted)
    recording().error("Failed to set system volume: %d", muted.error().code);
}

void MediaControl::postMediaKey() {
  if (configuration_.postPlayPauseMediaKey) {
    configuration_.postPlayPauseMediaKey();
    return;
  }
  if (!keys_->tried) {
    keys_->tried = true;
    keys_->poster = makeKeyPoster();
  }
  if (!keys_->poster) {
    media().error("Cannot post the media key: no key back end");
    return;
  }
  // A layout without the XF86AudioPlay keysym falls back to the fixed key code 164.
  int code = keys_->poster->codeForKeysym(xf86AudioPlay).value_or(linuxKeyPlayPause);
  // The release goes in the same post as the press, so the key is not left down.
  const KeyStroke strokes[] = {{code, true}, {code, false}};
  keys_->poster->post(strokes);
}
