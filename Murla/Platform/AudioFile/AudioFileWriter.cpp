#include "Murla/Platform/AudioFile/AudioFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>

AudioFileWriter::AudioFileWriter(SndFileHandle file, std::filesystem::path path,
                                 int sampleRate, int channels)
    : file_(std::move(file)), path_(std::move(path)), sampleRate_(sampleRate), channels_(channels) {}

AudioFileWriter::~AudioFileWriter() = default;

std::expected<AudioFileWriter, AudioFileError> AudioFileWriter::create(const std::filesystem::path& path,
                                                                       int sampleRate, int channels) {
  if (sampleRate <= 0 || channels <= 0)
    return std::unexpected(AudioFileError{AudioFileError::Code::invalidFormat, path,
                                          "invalid sample rate or channel count"});
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (!sf_format_check(&info))
    return std::unexpected(AudioFileError{AudioFileError::Code::invalidFormat, path, "unsupported WAV format"});

  // Recordings hold the user's voice: the file is the owner's alone, whatever the umask.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(AudioFileError{AudioFileError::Code::openFailed, path, std::strerror(errno)});
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);  // owns fd from here, also on failure
  if (!file) {
    std::string description = sf_strerror(nullptr);
    return std::unexpected(AudioFileError{AudioFileError::Code::openFailed, path, description});
  }
  // The PEAK chunk would have to be rewritten at close; the samples alone are what readers need.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Keep the header's sizes current after every write, so a reader of the running recording (live
  // transcription) sees a complete WAV file; it costs one small header write per buffer.
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return AudioFileWriter(SndFileHandle(file), path, sampleRate, channels);
}

std::expected<void, AudioFileError> AudioFileWriter::write(std::span<const float> samples) {
  if (!file_) return std::unexpected(AudioFileError{AudioFileError::Code::writeFailed, path_, "the file is closed"});
  if (samples.size() % static_cast<std::size_t>(channels_) != 0)
    return std::unexpected(AudioFileError{AudioFileError::Code::writeFailed, path_,
                                          "sample count is not a multiple of the channel count"});
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels_));
  if (frames == 0) return {};
  const sf_count_t written = sf_writef_float(file_.get(), samples.data(), frames);
  if (written > 0) framesWritten_ += static_cast<std::size_t>(written);
  if (written != frames)
    return std::unexpected(AudioFileError{AudioFileError::Code::writeFailed, path_, sf_strerror(file_.get())});
  return {};
}

std::expected<void, AudioFileError> AudioFileWriter::close() {
  if (!file_) return {};
  SNDFILE* file = file_.release();
  const int status = sf_close(file);
  if (status != 0)
    return std::unexpected(AudioFileError{AudioFileError::Code::writeFailed, path_, sf_error_number(status)});
  return {};
}
