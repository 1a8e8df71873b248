#pragma once
// The floating indicator window, in a plain form until the dictation's own indicator view takes its place:
// a small dot near the bottom of the screen under the pointer, red while recording and blue while
// transcribing or refining, invisible otherwise. It never takes the focus, never shows in the taskbar
// and lets every click through. Showing it starts the dictation (its view sends the dictation's `task`).
#include <QWidget>

#include "Murla/Features/Transcription/TranscriptionFeature.h"
#include "MurlaCore/Shared/Subscription.h"
#include "MurlaCore/Store/Store.h"

class IndicatorWindow : public QWidget {
 public:
  using DictationStore = StoreView<TranscriptionFeature::State, TranscriptionFeature::Action>;
  explicit IndicatorWindow(DictationStore store);

  // Shows the window in front without activating it, and starts the dictation once.
  void present();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Look { hidden, recording, working };
  void follow(const TranscriptionFeature::State& state);
  void placeOnScreenUnderPointer();

  DictationStore store_;
  Subscription observation_;
  Look look_ = Look::hidden;
  bool started_ = false;
};
