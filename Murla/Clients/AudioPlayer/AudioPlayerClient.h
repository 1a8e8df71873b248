#pragma once
// Plays an audio file (a kept recording) from its beginning on the default sound output.
//
//   play(file, stop)  decodes the file and plays it, blocking until it has been heard to the end
//                     (finished) or until stop is requested (stopped, within about 0.1 s). Fails at once,
//                     with a description for the log, when the file is missing, unreadable or not audio, or
//                     when there is no sound output.
//
// Callable from any thread; each call plays on its own stream. Effects call it off the main thread.
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "MurlaCore/Shared/Operation.h"

struct AudioPlayerError {
  std::string description;
  static AudioPlayerError unimplemented(std::string_view operation) {
    return {"Unimplemented: '" + std::string(operation) + "'"};
  }
};

struct AudioPlayerClient {
  enum class End { finished, stopped };

  Operation<std::expected<End, AudioPlayerError>(const std::filesystem::path&, std::stop_token)> play{
      "AudioPlayerClient.play"};

  static AudioPlayerClient live();
};
