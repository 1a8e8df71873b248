#pragma once
// Failures of reading and writing audio files. `description` is libsndfile's own text, for log lines.
#include <filesystem>
#include <string>

struct AudioFileError {
  enum class Code {
    openFailed,         // the file could not be opened or created, or is no audio file libsndfile reads
    invalidFormat,      // a sample rate or channel count that cannot be written
    writeFailed,        // fewer samples were written than given (disk full, file removed, closed writer)
    readFailed,         // the sample data could not be read completely
  };
  Code code;
  std::filesystem::path path;
  std::string description;

  std::string message() const { return description + " (" + path.string() + ")"; }
};
