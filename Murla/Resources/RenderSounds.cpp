// Renders the four sound effects as MP3 files into the folder given as the only argument. The sounds are
// made here from sine tones (a soft attack, an exponential decay and a little of the second harmonic),
// so the application ships nothing taken from elsewhere.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {
constexpr int sampleRate = 44100;

struct Note {
  double startSeconds;
  double frequency;
  double lengthSeconds;
  double amplitude;
};

std::vector<float> render(const std::vector<Note>& notes, double totalSeconds) {
  std::vector<float> samples(static_cast<std::size_t>(totalSeconds * sampleRate), 0.0f);
  for (const auto& note : notes) {
    auto first = static_cast<std::size_t>(note.startSeconds * sampleRate);
    auto count = static_cast<std::size_t>(note.lengthSeconds * sampleRate);
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
      double t = static_cast<double>(i) / sampleRate;
      double attack = std::min(1.0, t / 0.004);              // 4 ms, no click
      double decay = std::exp(-t * 5.0 / note.lengthSeconds);  // down to about 1 % at the end
      double phase = 2.0 * std::numbers::pi * note.frequency * t;
      double tone = std::sin(phase) + 0.25 * std::sin(2.0 * phase);
      samples[first + i] += static_cast<float>(note.amplitude * attack * decay * tone / 1.25);
    }
  }
  return samples;
}

bool write(const std::string& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "murla_render_sounds: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  double quality = 0.9;  // high bit rate: these sounds are tiny
  sf_command(file, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
  bool complete = sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                  static_cast<sf_count_t>(samples.size());
  sf_close(file);
  return complete;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: murla_render_sounds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const double a = 0.7;
  bool ok = true;
  // Rising fifth: listening starts.
  ok &= write(folder + "/startRecording.mp3", render({{0.0, 659.25, 0.12, a}, {0.07, 987.77, 0.18, a}}, 0.26));
  // Falling fifth: listening ends.
  ok &= write(folder + "/stopRecording.mp3", render({{0.0, 987.77, 0.12, a}, {0.07, 659.25, 0.18, a}}, 0.26));
  // Two low notes: cancelled or refused.
  ok &= write(folder + "/cancel.mp3", render({{0.0, 392.0, 0.1, a}, {0.11, 311.13, 0.16, a}}, 0.28));
  // One short high note: the text is in.
  ok &= write(folder + "/pasteTranscript.mp3", render({{0.0, 1318.51, 0.14, a}}, 0.16));
  return ok ? 0 : 1;
}
