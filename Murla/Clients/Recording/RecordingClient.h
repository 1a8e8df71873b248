#pragma once
// The recording service: one WAV file per recording (16 kHz, one channel, 32-bit float samples), input
// levels while recording, the samples recorded so far, and readying capture before the next recording.
//
// Every operation is a blocking call that may be made from any thread (effects call them off the main
// thread); the service runs them one at a time on its own executor. stopRecording may wait a few tens of
// milliseconds so that audio still in flight reaches the file; other operations run during that wait.
// A member left unset reports "Unimplemented: 'RecordingClient.<name>'" and answers a default value.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MurlaCore/Audio/SampleSnapshot.h"
#include "MurlaCore/Shared/Operation.h"
#include "MurlaCore/Shared/Subscription.h"

// The level of the latest input buffer as linear amplitudes: the RMS and the peak of its samples, 0 for
// silence and 1 for full scale (not decibels, despite the names).
struct Meter {
  double averagePower = 0;
  double peakPower = 0;
  bool operator==(const Meter&) const = default;
};

// An input device as the settings list it. `id` is the device's stable name (a PulseAudio source name),
// the value stored as the selected microphone; `name` is its human-readable description.
struct AudioInputDevice {
  std::string id;
  std::string name;
  bool operator==(const AudioInputDevice&) const = default;
};

// Why a start or a stop produced no recording. `message` is for log lines, not for the user.
struct RecordingError {
  enum class Code {
    // startRecording
    microphoneNotAuthorized,  // recording from the microphone is not allowed
    captureUnavailable,       // neither back end could record (no input source, sound server gone)
    // stopRecording
    staleStop,         // a newer recording (or the clean-up) replaced the one this stop was meant for; that
                       // newer recording goes on untouched
    nothingRecorded,   // no recording was running
    recordingLost,     // the recording's file is missing or could not be finished
  };
  Code code;
  std::string message;
};

class RecordingClientLive;

struct RecordingClient {
  // Called for every level, on one of the service's audio threads (never the main thread). Return quickly
  // and do not call the recording service from it (hand the level on, e.g. to the main thread).
  using LevelHandler = std::function<void(const Meter&)>;

  // Starts a new recording from the selected input. A start while a recording runs replaces it (the
  // earlier file is left as it was). Fails when nothing can record; the caller then has no recording.
  Operation<std::expected<void, RecordingError>()> startRecording{"RecordingClient.startRecording"};
  // Ends the running recording and answers its finished WAV file, which the caller then owns (files or
  // deletes it). Never answers audio of an earlier recording.
  Operation<std::expected<std::filesystem::path, RecordingError>()> stopRecording{"RecordingClient.stopRecording"};
  // Whether recording from the microphone is allowed (asking where the desktop asks).
  Operation<bool()> requestMicrophoneAccess{"RecordingClient.requestMicrophoneAccess"};
  // The input levels while a recording runs, one per captured buffer (about every 20 to 100 ms); nothing
  // while idle. Every subscriber receives every level from its subscription on; destroying the
  // subscription ends delivery. Unimplemented: a subscription that never delivers.
  Operation<Subscription(LevelHandler)> observeAudioLevel{"RecordingClient.observeAudioLevel"};
  // The input devices present now, in the sound server's order.
  Operation<std::vector<AudioInputDevice>()> getAvailableInputDevices{"RecordingClient.getAvailableInputDevices"};
  // The human-readable name of the current default input, absent when it cannot be read.
  Operation<std::optional<std::string>()> getDefaultInputDeviceName{"RecordingClient.getDefaultInputDeviceName"};
  // Readies capture for the next recording under the current settings: in super-fast mode the capture
  // engine starts and keeps the last second of audio, so the next recording begins with up to 0.45 s of
  // audio from before its start; in standard mode everything is released until the next start.
  Operation<void()> warmUpRecorder{"RecordingClient.warmUpRecorder"};
  // Tears everything down at quit: ends a running recording (its file stays as written), puts back media
  // paused or muted for it, stops capture and environment observation.
  Operation<void()> cleanup{"RecordingClient.cleanup"};
  // The samples written so far to the running recording (16 kHz, one channel, in recording order from its
  // start, pre-roll included); absent when no recording runs. Successive calls during one recording answer
  // snapshots that extend one another. Reading does not hold up the recording, and costs the same however
  // long the recording is: the snapshot shares the samples the recorder keeps in memory.
  Operation<std::optional<SampleSnapshot>()> liveSamples{"RecordingClient.liveSamples"};

  // The record forwarding every operation to one long-lived service (RecordingClientLive.h).
  static RecordingClient live(std::shared_ptr<RecordingClientLive> service);
};
