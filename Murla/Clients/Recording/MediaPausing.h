#pragma once
// What the recording service did to other audio for its recordings (players paused, the output muted),
// and the undoing of it. A change is made for one session and kept only while that session is current;
// the changes of all sessions not yet stopped are undone together, newest first, so that a second mute
// during a recording still ends at the first one's volume.
//
// Thread-safety: none; every member is called on the recording service's executor.
#include <functional>
#include <vector>

#include "Murla/Clients/Recording/RecordingEnvironment.h"
#include "MurlaCore/Shared/SerialExecutor.h"

class MediaPausing {
 public:
  // `quietOtherAudio` is the environment's (an empty function changes nothing).
  MediaPausing(SerialExecutor& executor, std::function<MediaRestore()> quietOtherAudio)
      : executor_(executor), quietOtherAudio_(std::move(quietOtherAudio)) {}

  // Quiets other audio for the session that `isCurrent` asks about: nothing once it has ended, and undone
  // at once when it ended while other audio was being quieted.
  void pauseFor(const std::function<bool()>& isCurrent);
  // Undoes every change, as a job of its own on the executor.
  void resumeLater();
  // Undoes every change now.
  void resumeNow();

 private:
  SerialExecutor& executor_;
  std::function<MediaRestore()> quietOtherAudio_;
  // Undo actions of the media changes made for recordings not yet stopped, oldest first.
  std::vector<MediaRestore> restores_;
};
