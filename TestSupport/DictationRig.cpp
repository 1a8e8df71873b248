/*
 * Dictates into a real text window with the live services and measures each step. The constructor
 * checks the sound server, the key poster and the window, wraps the recording, transcription,
 * filing and paste services so that they set named marks, and starts the store that runs the
 * feature. dictate and pressToFirstBuffer then press the hotkey, wait in the Qt event loop for the
 * state or the marks to change, and turn pairs of marks into milliseconds. A failed setup is kept
 * in problem_, and the measuring calls then return at once without a result.
 */
#include "TestSupport/DictationRig.h"

#include <QTest>

#include <array>
#include <cstdio>
#include <string>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"
#include "Murla/Clients/Permissions/PermissionClientLive.h"
#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "Murla/Clients/Sleep/SleepManagementClientLive.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClientLive.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "Murla/Clients/Transcription/BuiltInRecognizerPath.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "Murla/Platform/Keys/KeyMonitorFactory.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/QtTestRun.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TextTarget.h"

namespace {
using F = TranscriptionFeature;
using SteadyTime = std::chrono::steady_clock::time_point;

// What pactl prints for its arguments on the sound server of the environment; empty when it failed.
std::string pactlOutput(const std::string& arguments) {
  // The arguments pass through the shell unquoted, so callers give fixed text. A non-zero exit
  // status discards what was printed, so that half an answer is not taken for a whole one.
  std::string output;
  if (FILE* pipe = popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r")) {
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
    if (pclose(pipe) != 0) output.clear();
  }
  return output;
}

// The speech is played into the test desktop's sink and recorded from the microphone that sink feeds
// (scripts/test-stack.sh): on any other sound server no speech would reach the recording. Empty when the
// pair is there, else what is missing.
std::string missingTestSound() {
  const std::string why = "needs the test desktop's sound server (scripts/test-stack.sh): ";
  // pactl separates its columns by tabs; the tab in the search ends the name, so a sink whose name
  // merely begins the same way does not count.
  if (pactlOutput("list short sinks").find(std::string(TestAudio::testSink) + "\t") == std::string::npos)
    return why + "it has no sink " + TestAudio::testSink + " to play the speech into";
  // Tests for a prefix because the output ends with a line feed. The empty output of a failed call
  // does not match either.
  if (pactlOutput("get-default-source").rfind("murla_test_mic", 0) != 0)
    return why + "its default source is not murla_test_mic, the microphone the sink feeds";
  return {};
}
}  // namespace

// The time is taken before the lock, so waiting for another thread does not shift it. emplace
// leaves an existing mark alone, which lets "firstBuffer" be marked for every meter reading and
// still hold the first.
void DictationRig::Marks::mark(const std::string& name) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  marks_.emplace(name, now);  // the first time counts
}

std::optional<SteadyTime> DictationRig::Marks::at(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = marks_.find(name);
  if (it == marks_.end()) return std::nullopt;
  return it->second;
}

// Milliseconds from one mark to the other, or 0 when either is missing; a 0 can therefore mean
// that a step was not reached.
double DictationRig::Marks::between(const std::string& from, const std::string& to) const {
  const auto a = at(from);
  const auto b = at(to);
  if (!a || !b) return 0;
  return std::chrono::duration<double, std::milli>(*b - *a).count();
}

void DictationRig::Marks::clear() {
  std::lock_guard lock(mutex_);
  marks_.clear();
}

// Members are destroyed in reverse order: levels and the store go first, while the executor the
// store was given is still there. The marks and results are shared pointers because the service
// wrappers hold copies, which keeps them valid for a call that ends late.
struct DictationRig::Parts {
  QtMainExecutor main;
  std::shared_ptr<KeyEventMonitorClientLive> monitor;
  std::unique_ptr<TextTarget> field;
  std::unique_ptr<X11KeyPoster> keys;
  std::shared_ptr<Marks> marks = std::make_shared<Marks>();
  std::shared_ptr<std::string> rawText = std::make_shared<std::string>();
  std::shared_ptr<std::mutex> rawMutex = std::make_shared<std::mutex>();  // guards rawText and filed
  std::shared_ptr<std::filesystem::path> filed = std::make_shared<std::filesystem::path>();
  std::unique_ptr<Store<F::State, F::Action>> store;
  Subscription levels;  // marks the first captured buffer of each recording
};

// Sets up in order and stops at the first thing missing, leaving the reason in problem_ and the
// later parts null. The other methods check problem_ before they touch those parts.
DictationRig::DictationRig(LivePreview preview) : parts_(std::make_unique<Parts>()) {
  // Written before any check, and nothing in the rig puts the old settings back, so run it where
  // the settings may be changed.
  Shared<MurlaSettings>(settingsFileKey()).withLock([preview](MurlaSettings& s) {
    s.hotkey = HotKey{std::nullopt, Modifiers{Modifier::option}};  // the default: either Alt key held alone
    s.selectedModel = std::string(TranscriptionModels::appleSpeech);
    if (preview == LivePreview::off) s.liveTranscriptPreview = false;
    s.soundEffectsEnabled = false;  // the sounds would play into the microphone
    s.saveTranscriptionHistory = true;
    s.wordRemovalsEnabled = true;
    s.superFastModeEnabled = false;
  });

  auto& p = *parts_;
  problem_ = missingTestSound();
  if (!problem_.empty()) return;
  p.keys = std::make_unique<X11KeyPoster>();
  if (!p.keys->isAvailable()) {
    problem_ = "XTest is not available";
    return;
  }
  p.field = std::make_unique<TextTarget>("field");
  if (!p.field->isReady()) {
    problem_ = "the text window did not come up";
    return;
  }

  auto marks = p.marks;
  Dependencies deps;
  deps.set(Clock::live());
  const auto focusWindows = Workspace::focusWindowsOnFirstUse();
  focusWindows->make();  // as the application makes it once its hotkey is live
  deps.set(Workspace::live(focusWindows));
  // Started as the application starts them once its hotkey is live.
  const auto permissions = PermissionClientLive::live();
  permissions->followMicrophone();
  deps.set(PermissionClientLive::record(permissions));
  const auto sleepService = SleepManagementClientLive::live();
  sleepService->connect();
  deps.set(SleepManagementClientLive::record(sleepService));
  deps.set(SoundEffectsClient::live(std::make_shared<SoundEffectsClientLive>(SoundEffectsClientLive::Configuration{})));
  deps.set(LLMRefinementClient::live());
  // Kept in Parts as well as in the dependencies, so that the end of the constructor can ask
  // whether it is monitoring.
  p.monitor = std::make_shared<KeyEventMonitorClientLive>(makeKeyMonitor(), Clock::live());
  deps.set(p.monitor->record());

  // The services the measurements look into, each step marked as it begins and ends.
  const auto recording = RecordingClient::live(RecordingClientLive::make({}));
  // The pattern for each timed service: copy the record of functions, replace one of them by a
  // wrapper that marks, calls the original and marks again, and register the copy. The wrapper
  // captures the original record, not the copy, or it would call itself.
  auto timedRecording = recording;
  timedRecording.stopRecording = [recording, marks] {
    marks->mark("stop");
    auto file = recording.stopRecording();
    marks->mark("stopped");
    return file;
  };
  deps.set(timedRecording);
  // Observed on the untimed record, for as long as the subscription in Parts lives. Clearing the
  // marks is what makes the next reading count as the first again.
  p.levels = recording.observeAudioLevel([marks](const Meter&) { marks->mark("firstBuffer"); });

  // The built-in recogniser only: the rig dictates with "apple-speech".
  const auto transcription = TranscriptionClient::live(
      std::make_shared<TranscriptionClientLive>(nullptr, nullptr, std::make_shared<PocketsphinxRecognizerPath>()));
  auto timedTranscription = transcription;
  auto raw = p.rawText;
  auto rawMutex = p.rawMutex;
  timedTranscription.transcribe = [transcription, marks, raw, rawMutex](
                                      const std::filesystem::path& file, const std::string& model,
                                      const DecodingOptions& options, TranscriptionClient::ProgressHandler progress,
                                      std::stop_token stop) {
    marks->mark("engine");
    auto text = transcription.transcribe(file, model, options, std::move(progress), stop);
    marks->mark("engineDone");
    // Locked only after the recogniser has returned, so that the mutex is not held during the long
    // call. A failed transcription is stored as empty text.
    std::lock_guard lock(*rawMutex);
    *raw = text.value_or("");
    return text;
  };
  deps.set(timedTranscription);
  // Ready before the first dictation, as the application readies the selected model at its start.
  if (!transcription.downloadModel(std::string(TranscriptionModels::appleSpeech), {}, {})) {
    problem_ = "the built-in recogniser is not available";
    return;
  }

  const auto persistence = TranscriptPersistenceClient::live();
  auto timedPersistence = persistence;
  auto filed = p.filed;
  timedPersistence.save = [persistence, marks, filed, rawMutex](
                              std::string text, std::filesystem::path file, double duration,
                              std::optional<std::string> bundle, std::optional<std::string> name) {
    marks->mark("save");
    auto saved = persistence.save(std::move(text), std::move(file), duration, std::move(bundle), std::move(name));
    marks->mark("saved");
    // A failed save leaves an empty path, so the path of an earlier dictation cannot be mistaken
    // for this one.
    std::lock_guard lock(*rawMutex);
    *filed = saved ? saved->audioPath : std::filesystem::path();
    return saved;
  };
  deps.set(timedPersistence);

  // Made before the first dictation, as the application makes it once its hotkey is live.
  const auto pasteService = PasteboardClientLive::onFirstUse([] {
    // Passed as a function, so the settings are read when the paste service asks for them and not
    // once while the rig is built.
    return Shared<MurlaSettings>(settingsFileKey()).read([](const MurlaSettings& s) {
      return PasteSettings{s.useClipboardPaste, s.copyToClipboard};
    });
  });
  pasteService->make();
  const auto pasteboard = PasteboardClientLive::record(pasteService);
  auto timedPasteboard = pasteboard;
  timedPasteboard.paste = [pasteboard, marks](const std::string& text) {
    marks->mark("paste");
    const bool pasted = pasteboard.paste(text);
    marks->mark("pasted");
    return pasted;
  };
  deps.set(timedPasteboard);

  // Made last, since it is given the dependencies here and they must already hold the timed
  // services.
  p.store = std::make_unique<Store<F::State, F::Action>>(F::State{}, &F::reduce, p.main, deps);
  p.store->send(F::task{});
  // qWaitFor keeps the Qt event loop running while it waits. Without this wait the first key press
  // could be posted before anything listens for it.
  if (!QTest::qWaitFor([&] { return p.monitor->isMonitoring(); }, 10000)) problem_ = "the key monitor did not start";
}

// Defined here because Parts is complete only in this file, and unique_ptr needs the complete type
// to delete it.
DictationRig::~DictationRig() = default;

const TranscriptionFeature::State& DictationRig::state() const { return parts_->store->state(); }

// Holds the hotkey while the speech plays, releases it and waits for text in the field. The field
// must be empty beforehand: text left from an earlier run would end the wait at once, so call
// clearField between dictations. Nothing is returned when setup, recording or playing failed, or
// when no text came within the limit.
std::optional<DictationRig::Dictation> DictationRig::dictate(const std::filesystem::path& speech,
                                                             std::chrono::seconds limit,
                                                             const std::function<void()>& beforeRelease) {
  auto& p = *parts_;
  if (!problem_.empty()) return std::nullopt;
  p.marks->clear();
  {
    std::lock_guard lock(*p.rawMutex);
    p.filed->clear();
  }
  // Has to agree with the hotkey the constructor sets, either Alt key held alone.
  const int code = LinuxKey::leftAlt;
  const std::array<KeyStroke, 1> press{KeyStroke{code, true}};
  const std::array<KeyStroke, 1> release{KeyStroke{code, false}};

  p.keys->post(press);
  // The speech starts only once the state says recording, or its first words would be lost. If
  // that takes over ten seconds, nothing is played.
  const bool recording = QTest::qWaitFor([&] { return p.store->state().isRecording; }, 10000);
  const bool played = recording && TestAudio::runWithEvents({"paplay", "--device=murla_test_sink", speech.string()});
  // Runs while the key is still down, so the recording is still going on.
  if (played && beforeRelease) beforeRelease();
  p.marks->mark("release");
  // Released before the early return, so that a failed run does not leave Alt pressed on the
  // display.
  p.keys->post(release);
  if (!played) return std::nullopt;

  const auto waitMs = static_cast<int>(std::chrono::milliseconds(limit).count());
  if (!QTest::qWaitFor([&] { return !p.field->text().isEmpty(); }, waitMs)) return std::nullopt;
  // Set when the wait notices the text, so it includes up to one polling interval of qWaitFor.
  p.marks->mark("field");

  Dictation d;
  d.fieldText = p.field->text();
  {
    std::lock_guard lock(*p.rawMutex);
    d.rawText = *p.rawText;
    d.recording = *p.filed;
  }
  const auto& m = *p.marks;
  // With release at 0, stop at 30, stopped at 80, engine at 85, engineDone at 600, paste at 620
  // and field at 650 ms, the parts are 30, 50, 5, 515, 20 and 30 and add up to the total of 650.
  // filing and insertion time single calls and are not further terms of that sum.
  d.releaseToStop = m.between("release", "stop");
  d.stop = m.between("stop", "stopped");
  d.stopToEngine = m.between("stopped", "engine");
  d.engine = m.between("engine", "engineDone");
  d.rulesAndFiling = m.between("engineDone", "paste");
  d.filing = m.between("save", "saved");
  d.insertion = m.between("paste", "pasted");
  d.insertionToField = m.between("paste", "field");
  d.total = m.between("release", "field");
  return d;
}

// Measures how soon audio arrives after the hotkey goes down; no speech is played.
std::optional<double> DictationRig::pressToFirstBuffer() {
  auto& p = *parts_;
  if (!problem_.empty()) return std::nullopt;
  const std::array<KeyStroke, 1> press{KeyStroke{LinuxKey::leftAlt, true}};
  const std::array<KeyStroke, 1> release{KeyStroke{LinuxKey::leftAlt, false}};
  p.marks->clear();
  p.marks->mark("press");
  p.keys->post(press);
  const bool captured = QTest::qWaitFor([&] { return p.marks->at("firstBuffer").has_value(); }, 10000);
  // Released whether or not a buffer came. The wait after it lets recording and transcription
  // finish, so that the next measurement starts from an idle state; its outcome is ignored.
  p.keys->post(release);
  (void)QTest::qWaitFor([&] { return !p.store->state().isRecording && !p.store->state().isTranscribing; }, 10000);
  if (!captured) return std::nullopt;
  return p.marks->between("press", "firstBuffer");
}

// Selects everything and deletes it with posted keys, as a user would, so the text window must
// have the keyboard focus. True once the field is empty, false after ten seconds or when setup
// failed.
bool DictationRig::clearField() {
  auto& p = *parts_;
  if (!problem_.empty()) return false;
  constexpr int keyA = 30;
  constexpr int backspace = 14;
  // Ctrl goes up before Backspace goes down, so that Backspace arrives as a plain key and not as a
  // shortcut.
  const std::array<KeyStroke, 6> strokes{KeyStroke{LinuxKey::leftCtrl, true}, KeyStroke{keyA, true},
                                         KeyStroke{keyA, false},            KeyStroke{LinuxKey::leftCtrl, false},
                                         KeyStroke{backspace, true},        KeyStroke{backspace, false}};
  p.keys->post(strokes);
  return QTest::qWaitFor([&] { return p.field->text().isEmpty(); }, 10000);
}
