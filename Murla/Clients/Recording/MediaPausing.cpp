/*
 * Collects undo actions while sessions run and plays them back in reverse. Both resume functions
 * empty the list before the first undo runs, so a change is undone once.
 */
#include "Murla/Clients/Recording/MediaPausing.h"

#include <utility>

namespace {

void undoNewestFirst(const std::vector<MediaRestore>& restores) {
  for (auto it = restores.rbegin(); it != restores.rend(); ++it) (*it)();
}

}  // namespace

void MediaPausing::pauseFor(const std::function<bool()>& isCurrent) {
  if (!isCurrent()) return;
  if (!quietOtherAudio_) return;
  MediaRestore restore = quietOtherAudio_();
  if (!restore) return;
  if (isCurrent()) {
    restores_.push_back(std::move(restore));
  } else {
    restore();  // the session ended meanwhile: nothing may stay paused or muted
  }
}

void MediaPausing::resumeLater() {
  if (restores_.empty()) return;
  // The job owns the list, so it cannot undo changes made by a later start.
  executor_.post([restores = std::exchange(restores_, {})] { undoNewestFirst(restores); });
}

void MediaPausing::resumeNow() { undoNewestFirst(std::exchange(restores_, {})); }
