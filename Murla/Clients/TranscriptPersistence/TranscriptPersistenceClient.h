#pragma once
// Files recordings into the history's "Recordings" folder and deletes them again. Putting the returned
// transcript into the shared history is the caller's job.
//
//   save         moves the recording into "Recordings" as "<seconds since 1970>.wav" (the shortest decimal
//                form with a point, e.g. "1700000000.0.wav") and answers the new Transcript. Never replaces
//                an existing file; on any failure the recording stays where it was and the file system's
//                error comes back.
//   deleteAudio  removes the transcript's recording. A missing file is no error. A path outside the
//                "Recordings" folder (history files are outside input) is never deleted: that answers
//                operation_not_permitted and is logged.
//   keep         holds on to a recording that could not be filed (the disk is full), with the transcript it
//                would have been filed under (`audioPath` the recording), until fileKept files it: the
//                recording moves into the kept folder, "Unfiled" in the private temporary folder, where no
//                clean-up of leftover recordings reaches, as "<id>.wav" beside "<id>.json", the transcript
//                in the history file's form. The recording is in the temporary folder already, so keeping it
//                takes no room on the full disk. On failure the recording stays where it was.
//   fileKept     files every kept recording, oldest first, as save does, and answers their transcripts with
//                the id and time they were kept under. It stops at the first that cannot be filed, which
//                stays kept with the later ones. A kept transcript whose recording is gone is dropped.
//
// All operations are blocking and may run at the same time on any thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "MurlaCore/History/Transcript.h"
#include "MurlaCore/Shared/Operation.h"
#include "MurlaCore/Store/Clock.h"

struct TranscriptPersistenceClient {
  Operation<std::expected<Transcript, std::error_code>(std::string text, std::filesystem::path recording,
                                                       double duration, std::optional<std::string> sourceAppBundleID,
                                                       std::optional<std::string> sourceAppName)>
      save{"TranscriptPersistenceClient.save"};
  Operation<std::expected<void, std::error_code>(Transcript transcript)> deleteAudio{
      "TranscriptPersistenceClient.deleteAudio"};
  Operation<std::expected<void, std::error_code>(Transcript unfiled)> keep{"TranscriptPersistenceClient.keep"};
  Operation<std::vector<Transcript>()> fileKept{"TranscriptPersistenceClient.fileKept"};

  // Where kept recordings go.
  using KeptFolder = std::function<std::expected<std::filesystem::path, std::error_code>()>;
  // The kept folder in the private temporary folder.
  static std::expected<std::filesystem::path, std::error_code> defaultKeptFolder();

  // Works in the application's folder, reading the time from clock.
  static TranscriptPersistenceClient live(Clock clock = Clock::live(), KeptFolder keptFolder = defaultKeptFolder);
};

// The file name of a recording filed at `date`: seconds since 1970 in the shortest decimal form that reads
// back to the same double, always with a point and never with an exponent, followed by ".wav".
std::string recordingFileName(std::chrono::system_clock::time_point date);
