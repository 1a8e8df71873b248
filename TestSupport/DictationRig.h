#pragma once
// Whole dictations on the real services, against the headless desktop of scripts/test-stack.sh: the
// dictation feature in a store on Qt's event loop, the live key-event monitor, recorder, built-in
// recogniser, text insertion, filing and sound effects. The hotkey (Alt alone) is held with XTest while
// synthesised speech plays into the virtual microphone; a separate window with a text field has the
// focus and receives the text. The settings are the shipped defaults (the live preview on), with the
// built-in recogniser selected and the sounds off; the live preview can be switched off.
//
// For the end-to-end test and its benchmark. Needs the QApplication and runs its event loop while it
// waits; call from the main thread. The caller provides a fresh home folder (TemporaryHome) and shared
// value registry, and checks TestStack first.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QString>

#include "Murla/Features/Transcription/TranscriptionFeature.h"

class DictationRig {
 public:
  // When each step of the last dictation began or ended, on the steady clock.
  class Marks {
   public:
    void mark(const std::string& name);
    std::optional<std::chrono::steady_clock::time_point> at(const std::string& name) const;
    // Milliseconds from one mark to another; 0 when either is missing.
    double between(const std::string& from, const std::string& to) const;
    void clear();

   private:
    mutable std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> marks_;
  };

  struct Dictation {
    QString fieldText;     // what the text field holds afterwards
    std::string rawText;   // what the recogniser answered, before the word rules
    // Milliseconds of the stages from the release of the hotkey to the text in the field.
    double releaseToStop = 0;    // the store, the reducer and the effect until the recorder is asked to stop
    double stop = 0;             // the recorder finishing the file
    double stopToEngine = 0;     // stop sound, decoding options, until the recogniser is asked
    double engine = 0;           // the recogniser
    double rulesAndFiling = 0;   // back to the main thread, word rules, filing, until insertion is asked
    double filing = 0;           //   of which the filing of the recording
    double insertion = 0;        // the insertion service posting the paste
    double insertionToField = 0;  // until the text field reports the text
    double total = 0;            // release to text in the field
    std::filesystem::path recording;  // the recording as filed in the history
  };

  enum class LivePreview { asShipped, off };

  explicit DictationRig(LivePreview preview = LivePreview::asShipped);
  ~DictationRig();
  DictationRig(const DictationRig&) = delete;
  DictationRig& operator=(const DictationRig&) = delete;

  // Empty when the rig runs: the text window is up and the key monitor listens; else why not.
  const std::string& problem() const { return problem_; }

  // Holds the hotkey, plays the speech file into the virtual microphone, runs `beforeRelease` (when given;
  // Qt's event loop must keep turning in it), releases the hotkey and waits (up to `limit`) for the text
  // field to show the text. Nothing when no text arrived.
  std::optional<Dictation> dictate(const std::filesystem::path& speech,
                                   std::chrono::seconds limit = std::chrono::seconds(90),
                                   const std::function<void()>& beforeRelease = {});

  // Presses the hotkey with whatever window has the focus, waits for the recorder's first captured
  // buffer, lets go and waits until the too short recording is discarded. Milliseconds from the press
  // to the first buffer; nothing when no buffer came.
  std::optional<double> pressToFirstBuffer();

  // Empties the text field (Ctrl+A, BackSpace); false when it did not become empty.
  bool clearField();

  const TranscriptionFeature::State& state() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::string problem_;
};
