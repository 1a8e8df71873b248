// The built application, started as its own process under the test desktop: the launch sequence, one
// running instance, and the whole dictation from the held hotkey to the text in another window.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <array>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/QtTestRun.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/TextTarget.h"

namespace {

constexpr int launchLimitMs = 60000;

// One run of the application with its own home folder; its log is collected from standard error.
class RunningApp {
 public:
  explicit RunningApp(const std::filesystem::path& home, QStringList extraEnvironment = {}) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.remove("XDG_DATA_HOME");
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("MURLA_LOG_STDERR", "1");
    environment.insert("MURLA_LOG_LEVEL", "debug");
    environment.remove("MURLA_UNDER_TESTS");
    for (const auto& entry : extraEnvironment) environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(MURLA_APP_PATH, {});
  }
  ~RunningApp() {
    if (process_.state() != QProcess::NotRunning) {
      quit();
      if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
  }

  // Waits until a log line contains text; false after the limit.
  bool waitForLog(const QString& text, int limitMs = launchLimitMs) {
    return QTest::qWaitFor([&] { return log().contains(text); }, limitMs);
  }
  QString log() {
    log_ += QString::fromUtf8(process_.readAll());
    return log_;
  }
  // Ends it as a user would (SIGTERM); answers whether it ended normally with exit code 0.
  bool quit() {
    if (process_.state() == QProcess::NotRunning) return false;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    const bool ended = QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, 20000);
    log();
    return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
  QString log_;
};

// The positions of the lines in the log, in the order given; -1 for a missing one.
std::vector<qsizetype> positions(const QString& log, const std::vector<QString>& lines) {
  std::vector<qsizetype> at;
  for (const auto& line : lines) at.push_back(log.indexOf(line));
  return at;
}

std::optional<TranscriptionHistory> readHistory(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto history = TranscriptionHistory::fromJSON(JSON::parse(text.str()));
  if (!history) return std::nullopt;
  return *history;
}

TEST(AppLaunchTest, LaunchSequenceRunsInOrderSeedsFreshSettingsAndChecksTheModel) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  RunningApp app(home.home());
  ASSERT_TRUE(app.waitForLog("Ready: indicator window shown and hotkey handler installed")) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Selected model")) << app.log().toStdString();

  const auto log = app.log();
  const auto at = positions(log, {"Diagnostics logging initialized", "XDG_CACHE_HOME set to",
                                  "Application did finish launching", "launchedAtLogin = false",
                                  "showDockIcon = true", "Indicator window created",
                                  "Settings window is not available yet", "Sending the root task", "Ready:"});
  for (std::size_t i = 0; i < at.size(); ++i) {
    EXPECT_GE(at[i], 0) << "step " << i << " missing from the log:\n" << log.toStdString();
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << "step " << i << " out of order:\n" << log.toStdString();
    }
  }
  // The default selection (a Parakeet model) is not on this machine: the check says so.
  EXPECT_TRUE(log.contains("Selected model parakeet-tdt-0.6b-v3-coreml is not downloaded")) << log.toStdString();
  EXPECT_TRUE(std::filesystem::is_directory(home.appFolder() / "cache"));

  // The fresh settings file was written with the defaults seeded once.
  {
    SharedRegistry::Scope registry;
    const auto settings = Shared<MurlaSettings>(settingsFileKey()).get();
    EXPECT_TRUE(settings.hasSeededDefaultWordRemappings);
    const auto& defaults = MurlaSettings::defaultWordRemappings();
    ASSERT_EQ(settings.wordRemappings.size(), defaults.size());
    for (std::size_t i = 0; i < defaults.size(); ++i) {
      EXPECT_EQ(settings.wordRemappings[i].match, defaults[i].match);
      EXPECT_EQ(settings.wordRemappings[i].replacement, defaults[i].replacement);
    }
  }

  // A second launch asks the running one to show itself and ends at once.
  RunningApp second(home.home());
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.process().state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(second.process().exitCode(), 0);
  EXPECT_TRUE(second.log().contains("already running")) << second.log().toStdString();
  EXPECT_TRUE(app.waitForLog("Another launch asked the running application to show itself", 20000));

  EXPECT_TRUE(app.quit()) << app.log().toStdString();
  EXPECT_TRUE(app.log().contains("RecordingClient cleaned up")) << app.log().toStdString();
}

TEST(AppLaunchTest, LoginLaunchShowsOnlyTheIndicator) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  RunningApp app(home.home(), {"MURLA_LAUNCHED_AT_LOGIN=1"});
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();
  const auto log = app.log();
  EXPECT_TRUE(log.contains("launchedAtLogin = true"));
  EXPECT_TRUE(log.contains("Indicator window created"));
  EXPECT_TRUE(log.contains("Suppressing foreground windows for login launch"));
  EXPECT_FALSE(log.contains("Settings window is not available yet"));
  EXPECT_TRUE(app.quit());
}

// The main road from outside: the hotkey held with XTest while speech plays into the virtual microphone,
// released, and the text lands in another program's text field; the history file keeps it. Then the
// paste-last-transcript hotkey pastes it once more.
TEST(AppLaunchTest, HeldHotkeyDictatesIntoAnotherWindowAndPasteLastPastesItAgain) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  {
    SharedRegistry::Scope registry;
    Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) {
      s.selectedModel = "apple-speech";  // the built-in recogniser: nothing to download
      s.hotkey = HotKey{std::nullopt, Modifiers{Modifier::option}};
      s.soundEffectsEnabled = false;  // they would play into the microphone
      s.liveTranscriptPreview = false;
      s.superFastModeEnabled = false;
    });
  }
  const auto spoken = home.home() / "spoken.wav";
  const auto speech = home.home() / "speech.wav";
  ASSERT_TRUE(TestAudio::runWithEvents({"espeak-ng", "-w", spoken.string(), "hello world this is a dictation test"}));
  ASSERT_TRUE(TestAudio::runWithEvents(
      {"sox", spoken.string(), "-r", "16000", "-c", "1", "-b", "16", speech.string(), "pad", "0.5", "0.5"}));

  X11KeyPoster keys;
  ASSERT_TRUE(keys.isAvailable());
  TextTarget field("field");
  ASSERT_TRUE(field.isReady());

  RunningApp app(home.home());
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Selected model apple-speech is on this machine")) << app.log().toStdString();

  const std::array<KeyStroke, 1> press{KeyStroke{LinuxKey::leftAlt, true}};
  const std::array<KeyStroke, 1> release{KeyStroke{LinuxKey::leftAlt, false}};
  keys.post(press);
  const bool recording = app.waitForLog("Recording started", 20000);
  const bool played = recording && TestAudio::runWithEvents({"paplay", "--device=murla_test_sink", speech.string()});
  keys.post(release);
  ASSERT_TRUE(recording) << app.log().toStdString();
  ASSERT_TRUE(played);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !field.text().isEmpty(); }, 60000)) << app.log().toStdString();
  const auto text = field.text().toStdString();

  const auto historyFile = home.appFolder() / "transcription_history.json";
  ASSERT_TRUE(QTest::qWaitFor([&] { return readHistory(historyFile).has_value(); }, 10000));
  const auto history = readHistory(historyFile);
  ASSERT_EQ(history->history.size(), 1u);
  EXPECT_EQ(history->history[0].text, text);
  EXPECT_TRUE(std::filesystem::is_regular_file(history->history[0].audioPath));

  // Alt+Shift+V: the newest transcript once more, and the V does not reach the field on its own.
  constexpr int keyV = 47;
  const std::array<KeyStroke, 6> pasteLast{KeyStroke{LinuxKey::leftAlt, true},   KeyStroke{LinuxKey::leftShift, true},
                                           KeyStroke{keyV, true},                KeyStroke{keyV, false},
                                           KeyStroke{LinuxKey::leftShift, false}, KeyStroke{LinuxKey::leftAlt, false}};
  keys.post(pasteLast);
  EXPECT_TRUE(field.waitForText(QString::fromStdString(text + text), 20000))
      << "field: " << field.text().toStdString() << "\n" << app.log().toStdString();

  EXPECT_TRUE(app.quit());
}

}  // namespace
