#include "Murla/Platform/AudioCapture/PulseSimpleRecorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "MurlaCore/Logging/MurlaLog.h"

// One recording: its file and its capture thread. Shared between the recorder and the thread, so that a
// thread still connecting after record() gave up can finish on its own.
struct PulseSimpleRecorder::Session {
  std::optional<AudioFileWriter> writer;
  std::shared_ptr<LiveSampleBuffer> samples = std::make_shared<LiveSampleBuffer>();
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  enum class Phase { connecting, recording, ended } phase = Phase::connecting;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> capturing{false};
  std::atomic<float> rms{0};
  std::atomic<float> peak{0};

  void setPhase(Phase p) {
    {
      std::lock_guard lock(mutex);
      phase = p;
    }
    changed.notify_all();
  }
};

namespace {

void capture(const std::shared_ptr<PulseSimpleRecorder::Session>& session, int framesPerRead) {
  using Phase = PulseSimpleRecorder::Session::Phase;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = 16000;
  spec.channels = 1;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(framesPerRead) * sizeof(float);
  int error = 0;
  pa_simple* simple =
      pa_simple_new(nullptr, "Murla", PA_STREAM_RECORD, nullptr, "Dictation (fallback)", &spec, nullptr, &attr, &error);
  if (!simple) {
    MurlaLog::recording().error("Fallback recorder cannot connect: %{public}s", std::string(pa_strerror(error)));
    session->setPhase(Phase::ended);
    return;
  }
  session->capturing = true;
  session->setPhase(Phase::recording);
  std::vector<float> samples(static_cast<std::size_t>(framesPerRead));
  while (!session->stopRequested) {
    if (pa_simple_read(simple, samples.data(), samples.size() * sizeof(float), &error) < 0) {
      MurlaLog::recording().error("Fallback recorder lost the sound server: %{public}s", std::string(pa_strerror(error)));
      break;
    }
    if (session->stopRequested) break;  // the read after stop() belongs to no recording
    float sum = 0, peak = 0;
    for (float s : samples) {
      sum += s * s;
      peak = std::max(peak, std::fabs(s));
    }
    session->rms = std::sqrt(sum / static_cast<float>(samples.size()));
    session->peak = peak;
    if (auto written = session->writer->write(samples); !written) {
      MurlaLog::recording().error("Fallback recorder cannot write: %s", written.error().message());
      break;
    }
    session->samples->append(samples);
  }
  session->capturing = false;
  pa_simple_free(simple);
  if (auto closed = session->writer->close(); !closed)
    MurlaLog::recording().error("Fallback recorder cannot finish the file: %s", closed.error().message());
  session->setPhase(Phase::ended);
}

}  // namespace

std::expected<std::unique_ptr<AudioRecorder>, AudioCaptureError> PulseSimpleRecorder::create(
    const std::filesystem::path& url, Options options) {
  if (url.empty() || !url.has_filename())
    return std::unexpected(AudioCaptureError{AudioCaptureError::Code::fileFailed, "no file name to record to"});
  return std::unique_ptr<AudioRecorder>(new PulseSimpleRecorder(url, options));
}

PulseSimpleRecorder::PulseSimpleRecorder(std::filesystem::path url, Options options)
    : url_(std::move(url)), options_(options) {}

PulseSimpleRecorder::~PulseSimpleRecorder() { stop(); }

bool PulseSimpleRecorder::prepareToRecord() {
  if (isRecording()) return false;
  auto writer = AudioFileWriter::create(url_, 16000, 1);
  if (!writer) {
    MurlaLog::recording().error("Fallback recorder cannot create its file: %s", writer.error().message());
    prepared_.reset();
    return false;
  }
  prepared_ = std::make_shared<Session>();
  prepared_->writer.emplace(std::move(*writer));
  return true;
}

bool PulseSimpleRecorder::record() {
  if (isRecording()) return true;
  stop();  // joins a thread that ended by itself
  if (!prepared_ && !prepareToRecord()) return false;
  auto session = std::exchange(prepared_, nullptr);
  session->thread = std::thread([session, frames = options_.framesPerRead] { capture(session, frames); });
  std::unique_lock lock(session->mutex);
  const bool settled = session->changed.wait_for(lock, options_.timeout, [&] {
    return session->phase != Session::Phase::connecting;
  });
  const bool recording = session->phase == Session::Phase::recording;
  lock.unlock();
  if (!settled) {
    // A hung server: leave the thread to end by itself (it owns what it uses) and report failure.
    MurlaLog::recording().error("Fallback recorder: the sound server did not answer in time");
    session->stopRequested = true;
    session->thread.detach();
    return false;
  }
  if (!recording) {
    session->thread.join();
    return false;
  }
  session_ = std::move(session);
  return true;
}

void PulseSimpleRecorder::stop() {
  if (!session_) return;
  session_->stopRequested = true;
  if (session_->thread.joinable()) session_->thread.join();
  session_.reset();
}

bool PulseSimpleRecorder::isRecording() const { return session_ && session_->capturing; }

std::shared_ptr<const LiveSampleBuffer> PulseSimpleRecorder::samples() const {
  return session_ ? session_->samples : nullptr;
}

AudioRecorder::Level PulseSimpleRecorder::currentLevel() const {
  if (!session_) return {};
  return {session_->rms.load(), session_->peak.load()};
}
