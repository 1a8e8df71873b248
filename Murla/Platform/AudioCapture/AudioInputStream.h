#pragma once
// A running capture stream from one input source of the sound server, in the source's own sample rate
// and channel count as interleaved 32-bit float samples. Opening connects, starts the stream and answers
// once it delivers; destroying it stops delivery (no callback runs after the destructor returns).
//
// Threads: both callbacks run on the stream's own audio thread. `buffer` must only take the samples and
// hand them on; `interrupted` must not destroy the stream (post that elsewhere). The destructor must not
// run on the audio thread.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AudioInputFormat {
  int sampleRate = 0;
  int channels = 0;
  bool operator==(const AudioInputFormat&) const = default;
};

// One buffer as the server delivered it.
struct AudioInputBuffer {
  std::vector<float> samples;  // interleaved, format.channels per frame
  AudioInputFormat format;
  std::chrono::steady_clock::time_point arrivedAt;

  std::size_t frameCount() const {
    return format.channels > 0 ? samples.size() / static_cast<std::size_t>(format.channels) : 0;
  }
};

struct AudioCaptureError {
  enum class Code {
    serverUnavailable,  // no sound server answered (not running, refused, timed out)
    noSource,           // the named source (or any default source) does not exist
    streamFailed,       // the server refused or ended the stream
    fileFailed,         // the recording file could not be created or written
  };
  Code code;
  std::string message;
};

class AudioInputStream {
 public:
  struct Callbacks {
    std::function<void(AudioInputBuffer&&)> buffer;
    // The stream stopped delivering for good: its source went away (the stream is never moved to another
    // source; should the server move it, nothing more is delivered), or the server went.
    std::function<void()> interrupted;
  };

  virtual ~AudioInputStream() = default;
  virtual AudioInputFormat format() const = 0;
  // The source actually recorded from.
  virtual const std::string& sourceName() const = 0;
  // False once the stream was interrupted.
  virtual bool isRunning() const = 0;
  // Small blocks from the server may be gathered into larger buffers; the next block to arrive is handed
  // over at once instead, with whatever was gathered before it (a recording starts). Any thread.
  virtual void expediteNextBuffer() = 0;
};

// Opens a stream on `source`, or on the server's default source when absent.
using AudioInputStreamOpener = std::function<std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>(
    const std::optional<std::string>& source, AudioInputStream::Callbacks callbacks)>;
