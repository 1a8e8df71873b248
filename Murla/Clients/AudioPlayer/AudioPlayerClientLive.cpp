/*
 * Plays a file in two blocking steps, decoding it and then sending the samples to the sound
 * output. An error in either step becomes an AudioPlayerError, and a decoding failure returns
 * before any output is opened.
 */
#include "Murla/Clients/AudioPlayer/AudioPlayerClient.h"

#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "Murla/Platform/AudioPlayback/PulsePlayback.h"

AudioPlayerClient AudioPlayerClient::live() {
  AudioPlayerClient client;
  client.play = [](const std::filesystem::path& file, std::stop_token stop) -> std::expected<End, AudioPlayerError> {
    auto contents = readAudioFile(file);
    if (!contents) return std::unexpected(AudioPlayerError{contents.error().message()});
    auto played = playToEnd(contents->samples, contents->sampleRate, contents->channels, stop);
    if (!played) return std::unexpected(AudioPlayerError{played.error().description});
    return *played == PlaybackEnd::finished ? End::finished : End::stopped;
  };
  return client;
}
