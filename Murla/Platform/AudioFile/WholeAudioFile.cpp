/*
 * Writes a complete set of samples to a new file in one call. The format is checked before the
 * path is touched, so an unwritable one leaves an existing file as it was. Once the file has been
 * opened, every failure goes through one helper that closes and removes it.
 */
#include "Murla/Platform/AudioFile/WholeAudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Murla/Platform/AudioFile/SndFileHandle.h"

namespace {

SF_INFO infoFor(int format, int sampleRate, int channels) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  return info;
}

}  // namespace

bool isWritableAudioFormat(int format, int sampleRate, int channels) {
  if (sampleRate <= 0 || channels <= 0) return false;
  SF_INFO info = infoFor(format, sampleRate, channels);
  return sf_format_check(&info) == SF_TRUE;
}

std::expected<void, AudioFileError> writeWholeAudioFile(const std::filesystem::path& path,
                                                        const AudioFileContents& contents) {
  if (!isWritableAudioFormat(contents.format, contents.sampleRate, contents.channels))
    return std::unexpected(AudioFileError{AudioFileError::Code::invalidFormat, path, "this audio format cannot be written"});
  SF_INFO info = infoFor(contents.format, contents.sampleRate, contents.channels);

  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Returns without the removal below, since whatever stands at the path, such as a symbolic link,
  // was not opened here and must stay.
  if (fd < 0) return std::unexpected(AudioFileError{AudioFileError::Code::openFailed, path, std::strerror(errno)});
  // The library owns fd from here, also on failure: it has closed it already when the open fails.
  SndFileHandle file(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
  // Closes before removing. The description arrives as a string of its own, so text taken from the
  // handle outlives the reset.
  auto fail = [&](AudioFileError::Code code, std::string description) {
    file.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::unexpected(AudioFileError{code, path, std::move(description)});
  };
  if (!file) return fail(AudioFileError::Code::openFailed, sf_strerror(nullptr));
  // Counts whole frames only: five stereo samples would be written as two frames.
  const sf_count_t frames = static_cast<sf_count_t>(contents.frameCount());
  if (sf_writef_float(file.get(), contents.samples.data(), frames) != frames)
    return fail(AudioFileError::Code::writeFailed, sf_strerror(file.get()));
  // release() gives up the handle first, so the helper's reset cannot close it a second time.
  if (sf_close(file.release()) != 0) return fail(AudioFileError::Code::writeFailed, "closing the file failed");
  return {};
}
