// The built application, started as its own process under the test desktop: the launch sequence, one
// running instance, and the whole dictation from the held hotkey to the text in another window.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Murla/App/Shell/SingleInstance.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/ChildProcesses.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/FakeOllamaServer.h"
#include "TestSupport/GtkEditor.h"
#include "TestSupport/KilledTest.h"
#include "TestSupport/QtTestRun.h"
#include "TestSupport/RunningApp.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/TextTarget.h"
#include "TestSupport/Trayer.h"
#include "TestSupport/WindowManager.h"

namespace {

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

// The settings windows on the display.
std::vector<QByteArray> settingsWindows() {
  std::vector<QByteArray> found;
  for (const QByteArray& id : programOutput("xdotool", {"search", "--onlyvisible", "--name", "— Murla$"}).split('\n'))
    if (!id.isEmpty()) found.push_back(id);
  return found;
}

// A launch opens the settings window in front; the user then clicks back into the window they were
// dictating into. Once the window is painted its activation has been asked for; the X server may also
// refuse it (a request older than the latest focus change), so its focus is waited for only briefly, and
// a refusal is no failure. Then target gets the keyboard back: active, with the X focus on it.
bool focusBackFromTheSettingsWindow(RunningApp& app, TextTarget& target) {
  if (!app.waitForLog("Settings window painted", 20000)) return false;
  (void)QTest::qWaitFor([&] {
    const auto focused = programOutput("xdotool", {"getwindowfocus"});
    for (const auto& window : settingsWindows())
      if (window == focused) return true;
    return false;
  }, 2000);
  return target.takeFocus(15000);
}

TEST(AppLaunchTest, LaunchSequenceRunsInOrderSeedsFreshSettingsAndChecksTheModel) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  RunningApp app(home.home());
  ASSERT_TRUE(app.waitForLog("Ready: hotkey handler installed")) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Selected model")) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Settings window shown")) << app.log().toStdString();

  const auto log = app.log();
  const auto at = positions(log, {"Diagnostics logging initialized", "XDG_CACHE_HOME set to",
                                  "Application did finish launching", "launchedAtLogin = false",
                                  "showDockIcon = true", "Ready:", "Sending the root task",
                                  "Indicator window created", "Tray icon requested", "Settings window created",
                                  "Settings window shown"});
  for (std::size_t i = 0; i < at.size(); ++i) {
    EXPECT_GE(at[i], 0) << "step " << i << " missing from the log:\n" << log.toStdString();
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << "step " << i << " out of order:\n" << log.toStdString();
    }
  }
  // The sound effects are decoded, the services open their connections (the audio server's watch, the
  // device and wake observers, key posting) and the keyboard layout is read for the key caps once the
  // hotkey works, not beside its start.
  for (const char* afterReady : {"Sound effects preloaded", "The audio server answers",
                                 "Installed recording environment observers", "Posting keys through XTest",
                                 "Key caps follow the X display's keyboard layout"}) {
    ASSERT_TRUE(app.waitForLog(afterReady)) << afterReady << "\n" << app.log().toStdString();
    EXPECT_GT(app.log().indexOf(afterReady), app.log().indexOf("Ready:")) << afterReady << "\n" << app.log().toStdString();
  }
  // The default selection (a Parakeet model) is not on this machine: the check says so.
  EXPECT_TRUE(log.contains("Selected model parakeet-tdt-0.6b-v3-coreml is not downloaded")) << log.toStdString();
  EXPECT_TRUE(std::filesystem::is_directory(home.appFolder() / "cache"));

  // The fresh settings file is written with the defaults seeded once: by the application's own file
  // writer, after the change, in its own time.
  {
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsOnDisk(home.appFolder()).hasSeededDefaultWordRemappings; }, 10000))
        << app.log().toStdString();
    const auto settings = settingsOnDisk(home.appFolder());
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

// Other users share the temporary folder: a file of theirs where the socket once was stops nothing, and
// one put in place of the running instance's socket makes a second launch say that it cannot reach it and
// end, never run beside the first.
TEST(AppLaunchTest, ALaunchThatCannotReachTheRunningInstanceSaysSoAndEnds) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  constexpr uid_t nobody = 65534;
  const auto giveAway = [](const std::filesystem::path& path) {
    TestFiles::writeText(path, "not a socket");
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
  };
  TestStack::PrivateRuntimeFolder runtime;
  TemporaryHome home;
  const auto sharedPlace = std::filesystem::path(QDir::tempPath().toStdString()) / SingleInstance::defaultName().toStdString();
  ASSERT_NO_FATAL_FAILURE(giveAway(sharedPlace));
  struct Removed {
    std::filesystem::path path;
    ~Removed() { std::filesystem::remove(path); }
  } removed{sharedPlace};

  RunningApp app(home.home(), {"MURLA_LAUNCHED_AT_LOGIN=1"});
  const auto listening = app.waitForLine(QRegularExpression("Listening for later launches at (\\S+)"));
  ASSERT_TRUE(listening) << app.log().toStdString();
  const std::filesystem::path socket = listening->captured(1).toStdString();
  EXPECT_EQ(socket.parent_path(), std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "com.quarlen.murla");
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();

  std::filesystem::remove(socket);
  ASSERT_NO_FATAL_FAILURE(giveAway(socket));
  RunningApp second(home.home(), {"MURLA_LAUNCHED_AT_LOGIN=1"});
  ASSERT_TRUE(second.waitForEnd()) << second.log().toStdString();
  EXPECT_EQ(second.process().exitCode(), 1);
  EXPECT_TRUE(second.log().contains("Murla is already running for this user but could not be asked to show itself"))
      << second.log().toStdString();
  EXPECT_FALSE(second.log().contains("Application did finish launching")) << second.log().toStdString();
  EXPECT_EQ(app.process().state(), QProcess::Running);
  EXPECT_TRUE(app.quit()) << app.log().toStdString();

  // Once the running instance has ended, the next launch runs and takes the path back.
  RunningApp third(home.home(), {"MURLA_LAUNCHED_AT_LOGIN=1"});
  EXPECT_TRUE(third.waitForLog("Ready:")) << third.log().toStdString();
  EXPECT_TRUE(third.quit()) << third.log().toStdString();
}

// A launch test that crashes or is killed runs no destructor: the programs it started (the application,
// a text field, an editor) end with it all the same, instead of taking the hotkey, the keys and the focus
// from the tests after it.
TEST(AppLaunchTest, ProgramsEndWithATestThatIsKilled) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  // The killed test's files (its home) go into this test's folder, removed afterwards.
  TemporaryFolder folder("murla-killed-test");
  TestAudio::ScopedEnvironment temporary("TMPDIR", folder.path().string());
  const auto started = startedByAKilledTest([] {
    // Running when the test is killed.
    auto* app = new RunningApp((new TemporaryHome)->home());
    auto* field = new TextTarget("field");
    auto* editor = new GtkEditor;
    if (!app->process().waitForStarted(20000) || !field->isReady() || !editor->isReady()) return std::vector<pid_t>{};
    return std::vector<pid_t>{static_cast<pid_t>(app->process().processId()), field->pid(), editor->pid()};
  });
  ASSERT_EQ(started.size(), 3u);
  for (const pid_t pid : started) {
    const bool ended = eventually([&] { return ChildProcesses::hasEnded(pid); });
    EXPECT_TRUE(ended) << programOutput("ps", {"-o", "args=", "-p", QString::number(pid)}).toStdString();
    if (!ended) kill(pid, SIGKILL);
  }
}

// Without key access (the evdev tap of a Wayland session finds no keyboard it may read here) the hotkey
// cannot work yet: the settings window, which waits for the hotkey at launch, comes all the same.
TEST(AppLaunchTest, SettingsWindowComesWhenTheHotkeyCannotStart) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  if (std::filesystem::exists("/dev/input")) GTEST_SKIP() << "input devices here may be readable";
  TemporaryHome home;
  RunningApp app(home.home(), {"WAYLAND_DISPLAY=murla-no-such-display", "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(app.waitForLog("Settings window painted")) << app.log().toStdString();
  const auto log = app.log();
  EXPECT_TRUE(log.contains("permission missing")) << log.toStdString();
  EXPECT_FALSE(log.contains("Ready:")) << log.toStdString();
  EXPECT_EQ(settingsWindows().size(), 1u);
  EXPECT_TRUE(app.quit());
}

TEST(AppLaunchTest, LoginLaunchShowsOnlyTheIndicator) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  RunningApp app(home.home(), {"MURLA_LAUNCHED_AT_LOGIN=1"});
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Tray icon requested")) << app.log().toStdString();  // once the hotkey works
  const auto log = app.log();
  EXPECT_TRUE(log.contains("launchedAtLogin = true"));
  EXPECT_TRUE(log.contains("Indicator window created"));
  EXPECT_TRUE(log.contains("Suppressing foreground windows for login launch"));
  EXPECT_FALSE(log.contains("Settings window shown"));
  EXPECT_TRUE(log.contains("No system tray")) << "the test desktop has no tray host";
  EXPECT_EQ(settingsWindows(), std::vector<QByteArray>{});

  // Without a tray, launching again is the way to the settings window: one window, the same each time.
  for (int launch = 0; launch < 2; ++launch) {
    RunningApp again(home.home());
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.process().state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(again.process().exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.log().count("Settings window shown") == launch + 1; }, 20000));
  }
  const auto windows = settingsWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(programOutput("xdotool", {"getwindowgeometry", "--shell", windows[0]}).contains("WIDTH=700\nHEIGHT=700"), true)
      << programOutput("xdotool", {"getwindowgeometry", "--shell", windows[0]}).toStdString();
  EXPECT_EQ(app.log().count("Settings window created"), 1);
  EXPECT_TRUE(app.quit());
}

// The shared libraries a process has mapped whose file name contains one of `names`.
std::vector<std::string> mappedLibraries(qint64 pid, const std::vector<std::string>& names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    for (const auto& name : names)
      if (file.find(name) != std::string::npos && std::find(found.begin(), found.end(), file) == found.end())
        found.push_back(file);
  }
  return found;
}

// The libraries of downloads (libcurl with its TLS, Kerberos and LDAP libraries; OpenSSL's digests) and of
// the built-in recogniser (with BLAS and LAPACK) load when first used, not on the way to a working hotkey.
// A login launch shows no settings window, so nothing lists or downloads models while this looks.
TEST(AppLaunchTest, TheHotkeyComesUpWithoutTheLibrariesOfDownloadsAndTheBuiltInRecogniser) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  RunningApp app(home.home(), {"MURLA_LAUNCHED_AT_LOGIN=1"});
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Tray icon requested")) << app.log().toStdString();
  EXPECT_EQ(mappedLibraries(app.pid(), {"libcurl.", "libcrypto.", "libssl.", "libpocketsphinx.", "libsphinxbase.",
                                        "libblas.", "liblapack."}),
            std::vector<std::string>{});
  EXPECT_TRUE(app.quit());
}

// With a tray host: the icon docks, a click opens its menu, whose keys open the settings window and quit.
TEST(AppLaunchTest, TrayMenuOpensTheSettingsWindowAndQuits) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  Trayer trayer;
  ASSERT_TRUE(trayer.isRunning());
  RunningApp app(home.home(), {"MURLA_LAUNCHED_AT_LOGIN=1"});
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Tray icon requested")) << app.log().toStdString();
  EXPECT_FALSE(app.log().contains("No system tray"));
  // Docked: the panel has grown around our icon.
  ASSERT_TRUE(QTest::qWaitFor([&] { return trayer.panel().width() >= 16; }, 10000));
  // A click opens the menu once the icon has settled in the panel.
  const auto openMenu = [&] {
    const int shown = app.log().count("Tray menu shown");
    for (int attempt = 0; attempt < 5; ++attempt) {
      const QPoint icon = trayer.panel().center();
      QProcess::execute("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "1"});
      if (QTest::qWaitFor([&] { return app.log().count("Tray menu shown") > shown; }, 2000)) return true;
    }
    return false;
  };

  ASSERT_TRUE(openMenu()) << app.log().toStdString();
  QProcess::execute("xdotool", {"key", "ctrl+comma"});
  ASSERT_TRUE(app.waitForLog("Settings window shown", 10000)) << app.log().toStdString();
  ASSERT_EQ(settingsWindows().size(), 1u);

  ASSERT_TRUE(openMenu());
  QProcess::execute("xdotool", {"key", "ctrl+q"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.process().state() == QProcess::NotRunning; }, 20000));
  EXPECT_TRUE(app.endedWell()) << app.log().toStdString();
}

// The one leak report a quit may end with in the sanitizer build (Qt's accessibility bridge frees no key
// event it still holds), told from every other report.
TEST(AppLaunchTest, OnlyTheKeyEventsQtStillHeldAreAcceptedAsALeakAtExit) {
  const QString header = "==6995==ERROR: LeakSanitizer: detected memory leaks\n\n";
  const QString keyEvent =
      "Direct leak of 88 byte(s) in 1 object(s) allocated from:\n"
      "    #0 0x7feb35eb94c8 in operator new(unsigned long) ../../../../src/libsanitizer/asan/asan_new_delete.cpp:95\n"
      "    #1 0x7feb34636349  (/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x436349)\n\n";
  const QString keyText =
      "Indirect leak of 20 byte(s) in 1 object(s) allocated from:\n"
      "    #0 0x7feb35eb89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n"
      "    #1 0x7feb33bf72b2 in QArrayData::allocate(QArrayData**, long long, long long, long long, "
      "QArrayData::AllocationOption) (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1f72b2)\n"
      "    #2 0x4032d8c880747eff  (<unknown module>)\n\n";
  const QString summary = "SUMMARY: AddressSanitizer: 108 byte(s) leaked in 2 allocation(s).\n";
  const QString ours =
      "Direct leak of 64 byte(s) in 1 object(s) allocated from:\n"
      "    #0 0x7feb35eb94c8 in operator new(unsigned long) ../../../../src/libsanitizer/asan/asan_new_delete.cpp:95\n"
      "    #1 0x55d0c2a1b2c3 in HistoryListModel::insert(Transcript) ../Murla/Features/History/Views/HistoryListModel.cpp:40\n\n";
  QString textOfOurs = keyText;
  textOfOurs.replace("#2 0x4032d8c880747eff  (<unknown module>)",
                     "#2 0x55d0c2a1b2c3 in transcriptPreview(QString) ../Murla/Features/App/MenuBar/MenuBarItems.cpp:60");
  QString keySizedOfOurs = keyEvent;
  keySizedOfOurs.replace("(/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x436349)",
                         "in TextField::copy() ../Murla/Features/SharedViews/TextField.cpp:12");
  struct Case {
    const char* what;
    QString log;
    bool accepted;
  };
  const Case cases[] = {
      {"the held key event and its text", "log line\n" + header + keyEvent + keyText + summary, true},
      {"held key events reported apart", header + keyEvent + keyText + keyEvent + keyText + summary, true},
      {"held key events reported together",
       header + QString(keyEvent).replace("88 byte(s) in 1 object(s)", "264 byte(s) in 3 object(s)") + summary, true},
      {"another size from the same place",
       header + QString(keyEvent).replace("88 byte(s) in 1 object(s)", "96 byte(s) in 1 object(s)") + summary, false},
      {"no report", "log line\n", false},
      {"another leak beside it", header + keyEvent + ours + keyText + summary, false},
      {"a text leaked by code of ours", header + keyEvent + textOfOurs + summary, false},
      {"88 bytes allocated by code of ours", header + keySizedOfOurs + summary, false},
      {"a memory error before it", "==1==ERROR: AddressSanitizer: heap-use-after-free\n" + header + keyEvent + summary, false},
      {"undefined behaviour before it", "Foo.cpp:3:5: runtime error: signed integer overflow\n" + header + keyEvent, false},
  };
  for (const Case& c : cases) EXPECT_EQ(onlyHeldKeyEventsLeaked(c.log), c.accepted) << c.what;
}

// The first-run flag in the settings file of the current home.
bool firstRunCompleted() {
  SharedRegistry::Scope registry;
  return Shared<MurlaSettings>(settingsFileKey()).get().hasCompletedFirstRun;
}

// Gives the settings window the keyboard focus through the X server, as a click into it would.
bool focusTheSettingsWindow() {
  const auto windows = settingsWindows();
  return windows.size() == 1 &&
         QProcess::execute("xdotool", {"windowfocus", "--sync", QString::fromUtf8(windows[0])}) == 0;
}

// A fresh home shows the first-run sheet over the settings window at launch; Return on each of its three
// steps ends with Done, and a relaunch shows none; with the flag false again, it starts over.
TEST(AppLaunchTest, FirstRunSheetShowsUntilDoneAndAgainOnceItsFlagIsCleared) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  {
    RunningApp app(home.home());
    ASSERT_TRUE(app.waitForLog("Settings window painted")) << app.log().toStdString();
    ASSERT_TRUE(app.log().contains("Onboarding at step 1 of 3")) << app.log().toStdString();
    ASSERT_TRUE(focusTheSettingsWindow());
    for (const char* next : {"Onboarding at step 2 of 3", "Onboarding at step 3 of 3"}) {
      QProcess::execute("xdotool", {"key", "Return"});
      ASSERT_TRUE(app.waitForLog(next, 10000)) << app.log().toStdString();
    }
    EXPECT_FALSE(firstRunCompleted());
    QProcess::execute("xdotool", {"key", "Return"});
    EXPECT_TRUE(QTest::qWaitFor([] { return firstRunCompleted(); }, 10000)) << app.log().toStdString();
    EXPECT_TRUE(app.quit()) << app.log().toStdString();
    EXPECT_FALSE(app.process().state() == QProcess::Running);
  }
  {
    RunningApp app(home.home());
    ASSERT_TRUE(app.waitForLog("Settings window painted")) << app.log().toStdString();
    EXPECT_FALSE(app.log().contains("Onboarding at step")) << app.log().toStdString();
    EXPECT_TRUE(app.quit());
  }
  {
    SharedRegistry::Scope registry;
    Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.hasCompletedFirstRun = false; });
  }
  RunningApp app(home.home());
  ASSERT_TRUE(app.waitForLog("Settings window painted")) << app.log().toStdString();
  EXPECT_TRUE(app.log().contains("Onboarding at step 1 of 3")) << app.log().toStdString();
  EXPECT_FALSE(app.log().contains("Onboarding at step 2 of 3"));
  EXPECT_TRUE(app.quit());
}

// Settings for a dictation run without downloads or sounds (they would play into the microphone).
void quietDictationSettings() {
  SharedRegistry::Scope registry;
  Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) {
    s.selectedModel = "apple-speech";
    s.hotkey = HotKey{std::nullopt, Modifiers{Modifier::option}};
    s.soundEffectsEnabled = false;
    s.liveTranscriptPreview = false;
    s.superFastModeEnabled = false;
  });
}

// Holds the hotkey (Alt) until the application has started a new recording and the speech has played
// into the virtual microphone, then lets go; false when either did not happen.
bool dictate(RunningApp& app, X11KeyPoster& keys, const std::filesystem::path& speech) {
  const std::array<KeyStroke, 1> press{KeyStroke{LinuxKey::leftAlt, true}};
  const std::array<KeyStroke, 1> release{KeyStroke{LinuxKey::leftAlt, false}};
  const auto started = app.log().count("Recording started mode");
  keys.post(press);
  const bool recording = QTest::qWaitFor([&] { return app.log().count("Recording started mode") > started; }, 20000);
  const bool played = recording && TestAudio::runWithEvents({"paplay", "--device=murla_test_sink", speech.string()});
  keys.post(release);
  return played;
}

// The scene of every dictation from outside, made ready: the key poster works, another program's text
// field is up, and `app` is ready with its recogniser on this machine, the field holding the keyboard
// focus again after the settings window took it. Call as ASSERT_NO_FATAL_FAILURE(readyToDictate(…)).
void readyToDictate(RunningApp& app, const X11KeyPoster& keys, TextTarget& field) {
  ASSERT_TRUE(keys.isAvailable());
  ASSERT_TRUE(field.isReady());
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();
  ASSERT_TRUE(focusBackFromTheSettingsWindow(app, field)) << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Selected model apple-speech is on this machine")) << app.log().toStdString();
}

// The main road from outside: the hotkey held with XTest while speech plays into the virtual microphone,
// released, and the text lands in another program's text field; the history file keeps it. Then the
// paste-last-transcript hotkey pastes it once more.
TEST(AppLaunchTest, HeldHotkeyDictatesIntoAnotherWindowAndPasteLastPastesItAgain) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  quietDictationSettings();
  const auto speech = home.home() / "speech.wav";
  ASSERT_TRUE(TestAudio::writeDictationSpeech(speech, "hello world this is a dictation test"));

  X11KeyPoster keys;
  TextTarget field("field");
  RunningApp app(home.home());
  ASSERT_NO_FATAL_FAILURE(readyToDictate(app, keys, field));

  ASSERT_TRUE(dictate(app, keys, speech)) << app.log().toStdString();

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

// The capture streams clients have open on the sound server (the test stack's own remapping of the
// sink's monitor is a module's, with no client).
int captureStreams() {
  QProcess pactl;
  pactl.start("pactl", {"list", "short", "source-outputs"});
  pactl.waitForFinished(10000);
  int streams = 0;
  for (const QByteArray& line : pactl.readAllStandardOutput().split('\n'))
    if (line.split('\t').value(2, "-") != "-") ++streams;
  return streams;
}

// The recordings in the application's private temporary folder.
std::vector<std::filesystem::path> recordingsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ignored;
  for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
    if (it->path().extension() == ".wav") found.push_back(it->path());
  return found;
}

// A user who quits expects it within a few seconds; a blocked GUI thread never ended at all.
constexpr auto promptQuit = std::chrono::seconds(3);

std::filesystem::path privateFolder() {
  return std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "com.quarlen.murla";
}

// Keys pressed and released faster than a recording starts (xdotool's "key alt+f" takes under a
// millisecond) must not leave a recording running with no indicator, nor a file behind; the chord of
// the paste-last hotkey still pastes.
TEST(AppLaunchTest, QuickKeysLeaveNoRecordingBehind) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TestStack::PrivateRuntimeFolder runtime;
  TemporaryHome home;
  quietDictationSettings();
  {
    SharedRegistry::Scope registry;
    Shared<TranscriptionHistory>(historyFileKey()).withLock([](TranscriptionHistory& h) {
      Transcript earlier;
      earlier.timestamp = std::chrono::system_clock::now();
      earlier.text = "earlier words";
      earlier.duration = 1;
      h.insertNewest(earlier, std::nullopt);
    });
  }
  X11KeyPoster keys;
  TextTarget field("field");
  RunningApp app(home.home());
  ASSERT_NO_FATAL_FAILURE(readyToDictate(app, keys, field));

  using Strokes = std::vector<KeyStroke>;
  constexpr int alt = LinuxKey::leftAlt, shift = LinuxKey::leftShift, keyV = 47, escape = 1, tab = 15;
  struct Case {
    const char* name;
    Strokes down;
    std::chrono::milliseconds gap;  // between the presses and the releases
    Strokes up;
    QString fieldAfter;
  } cases[] = {
      {"tap", {{alt, true}}, std::chrono::milliseconds(0), {{alt, false}}, ""},
      {"1 ms", {{alt, true}}, std::chrono::milliseconds(1), {{alt, false}}, ""},
      {"5 ms", {{alt, true}}, std::chrono::milliseconds(5), {{alt, false}}, ""},
      {"30 ms", {{alt, true}}, std::chrono::milliseconds(30), {{alt, false}}, ""},
      {"escape during the start", {{alt, true}, {escape, true}, {escape, false}}, std::chrono::milliseconds(0),
       {{alt, false}}, ""},
      {"alt+tab", {{alt, true}, {tab, true}, {tab, false}}, std::chrono::milliseconds(0), {{alt, false}}, ""},
      {"alt+shift+v", {{alt, true}, {shift, true}, {keyV, true}, {keyV, false}}, std::chrono::milliseconds(0),
       {{shift, false}, {alt, false}}, "earlier words"},
  };
  for (const auto& c : cases) {
    keys.post(c.down);
    std::this_thread::sleep_for(c.gap);  // the gap under test, not a wait for a result
    keys.post(c.up);
    if (!c.fieldAfter.isEmpty()) {
      EXPECT_TRUE(field.waitForText(c.fieldAfter, 10000)) << c.name << ": field " << field.text().toStdString();
    }
    // Whatever started has ended: no capture stream, no recording file; and nothing starts later.
    for (int settled = 0; settled < 2; ++settled) {
      EXPECT_TRUE(QTest::qWaitFor([] { return captureStreams() == 0 && recordingsIn(privateFolder()).empty(); }, 10000))
          << c.name << ": streams " << captureStreams() << ", files " << recordingsIn(privateFolder()).size() << "\n"
          << app.log().toStdString();
      QTest::qWait(500);
    }
    EXPECT_EQ(field.text(), c.fieldAfter) << c.name;
    if (!c.fieldAfter.isEmpty()) {
      field.activate();
    }
  }
  EXPECT_TRUE(app.quit());
}

// Recordings a killed instance left behind are removed at the next start; quitting during a recording
// leaves none.
TEST(AppLaunchTest, NoRecordingOutlivesItsInstance) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TestStack::PrivateRuntimeFolder runtime;
  TemporaryHome home;
  quietDictationSettings();
  std::filesystem::create_directories(privateFolder());
  std::filesystem::permissions(privateFolder(), std::filesystem::perms::owner_all);
  const auto leftover = privateFolder() / "kiv-capture-left-by-a-killed-instance.wav";
  TestFiles::writeText(leftover, "RIFF");

  X11KeyPoster keys;
  ASSERT_TRUE(keys.isAvailable());
  RunningApp app(home.home());
  ASSERT_TRUE(app.waitForLog("Ready:")) << app.log().toStdString();
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(app.log().contains("Removed leftover recording kiv-capture-left-by-a-killed-instance.wav"))
      << app.log().toStdString();
  ASSERT_TRUE(app.waitForLog("Selected model apple-speech is on this machine")) << app.log().toStdString();

  const std::array<KeyStroke, 1> press{KeyStroke{LinuxKey::leftAlt, true}};
  const std::array<KeyStroke, 1> release{KeyStroke{LinuxKey::leftAlt, false}};
  keys.post(press);
  EXPECT_TRUE(app.waitForLog("Recording started mode", 20000)) << app.log().toStdString();
  EXPECT_FALSE(recordingsIn(privateFolder()).empty()) << "the recording writes its file";
  const auto quitAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.quit()) << app.log().toStdString();
  EXPECT_LT(std::chrono::steady_clock::now() - quitAt, promptQuit) << "a quit during a recording";
  keys.post(release);
  EXPECT_TRUE(recordingsIn(privateFolder()).empty());
  EXPECT_EQ(captureStreams(), 0);
}

// The files directly in a folder whose names start with prefix.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code ignored;
  for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  return found;
}

// A quit while a dictation whose recording has ended is transcribed, or refined by an Ollama server that
// does not answer: the raw transcript is filed with its recording, nothing is inserted and the
// application ends normally, whichever signal ends it. The end of a session sends SIGTERM and SIGHUP
// together, which still files it; the same signal twice quits at once and keeps the recording in the
// history's folder.
TEST(AppLaunchTest, AQuitFilesTheDictationBeingTranscribedOrRefinedWithItsRecording) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  struct Case {
    const char* name;
    bool refine;
    std::vector<int> signals;  // the first once the transcription (or the refine) runs, the rest while the quit waits
    bool filed;                // else kept unfiled in the history's folder
  } cases[] = {
      {"SIGTERM during the transcription", false, {SIGTERM}, true},
      {"SIGHUP during the transcription", false, {SIGHUP}, true},
      {"SIGTERM during the refine", true, {SIGTERM}, true},
      {"SIGTERM and SIGHUP during the transcription", false, {SIGTERM, SIGHUP}, true},
      {"SIGINT twice during the transcription", false, {SIGINT, SIGINT}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestStack::PrivateRuntimeFolder runtime;
    TemporaryHome home;
    quietDictationSettings();
    FakeOllamaServer ollama;
    ollama.setChatContent("Refined by the server.");
    ollama.holdReplies();
    if (c.refine) {
      SharedRegistry::Scope registry;
      Shared<MurlaSettings>(settingsFileKey()).withLock([&](MurlaSettings& s) {
        s.refine.isEnabled = true;
        s.refine.runtimeMode = RefineRuntimeMode::ollama;
        s.refine.endpoint = ollama.endpoint();
        s.refine.timeoutSeconds = 120;
      });
    }
    // The built-in recogniser takes seconds over it.
    const auto speech = home.home() / "speech.wav";
    ASSERT_TRUE(TestAudio::writeDictationSpeech(speech, "hello world this is a dictation test"));
    X11KeyPoster keys;
    TextTarget field("field");
    RunningApp app(home.home());
    ASSERT_NO_FATAL_FAILURE(readyToDictate(app, keys, field));

    ASSERT_TRUE(dictate(app, keys, speech)) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog("Recording stopped duration=", 20000)) << app.log().toStdString();
    if (c.refine) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !ollama.requests().empty(); }, 60000)) << app.log().toStdString();
    }
    ::kill(static_cast<pid_t>(app.pid()), c.signals.front());
    for (std::size_t i = 1; i < c.signals.size(); ++i) {
      ASSERT_TRUE(app.waitForLog("Quitting once the dictation being transcribed is filed", 10000))
          << app.log().toStdString();
      ::kill(static_cast<pid_t>(app.pid()), c.signals[i]);
    }
    ASSERT_TRUE(app.waitForEnd(30000)) << app.log().toStdString();
    EXPECT_TRUE(app.endedWell()) << app.log().toStdString();

    const auto history = readHistory(home.appFolder() / "transcription_history.json");
    const auto recordings = home.appFolder() / "Recordings";
    if (c.filed) {
      ASSERT_TRUE(history && history->history.size() == 1u) << app.log().toStdString();
      const auto& entry = history->history[0];
      EXPECT_FALSE(entry.text.empty());
      EXPECT_EQ(entry.text.find("Refined"), std::string::npos) << entry.text;
      EXPECT_EQ(entry.audioPath.parent_path(), recordings);
      EXPECT_TRUE(std::filesystem::is_regular_file(entry.audioPath)) << entry.audioPath;
    } else {
      EXPECT_TRUE(!history || history->history.empty()) << app.log().toStdString();
      EXPECT_EQ(filesIn(recordings, "unfinished-dictation-").size(), 1u) << app.log().toStdString();
    }
    EXPECT_EQ(field.text(), "") << "nothing is inserted";
    EXPECT_TRUE(recordingsIn(privateFolder()).empty());
  }
}

// Dictations alternating between a Qt field and a GTK editor: every transcript lands, the first one 1 s
// after the application is ready, and a quit afterwards is prompt.
void dictateAlternatelyIntoAQtFieldAndAGtkEditor(int dictations) {
  TemporaryHome home;
  quietDictationSettings();
  const auto speech = home.home() / "speech.wav";
  ASSERT_TRUE(TestAudio::writeDictationSpeech(speech, "hello world"));

  X11KeyPoster keys;
  TextTarget field("field");
  GtkEditor editor;
  ASSERT_TRUE(editor.isReady()) << "mousepad did not come up";
  RunningApp app(home.home());
  ASSERT_NO_FATAL_FAILURE(readyToDictate(app, keys, field));
  QTest::qWait(1000);  // the first dictation comes while the application is still young

  const auto historyFile = home.appFolder() / "transcription_history.json";
  for (int i = 0; i < dictations; ++i) {
    const bool intoEditor = i % 2 == 0;
    ASSERT_TRUE(intoEditor ? editor.focus() : field.activate()) << "dictation " << i;
    const QString before = intoEditor ? editor.text() : field.text();
    ASSERT_TRUE(dictate(app, keys, speech)) << "dictation " << i << "\n" << app.log().toStdString();

    std::optional<TranscriptionHistory> history;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      history = readHistory(historyFile);
      return history && history->history.size() == static_cast<std::size_t>(i + 1);
    }, 60000)) << "dictation " << i << "\n" << app.log().toStdString();
    const QString expected = before + QString::fromStdString(history->history.front().text);
    QString now;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      now = intoEditor ? editor.text() : field.text();
      return now == expected;
    }, 10000)) << "dictation " << i << (intoEditor ? " into the editor" : " into the field") << ": expected \""
               << expected.toStdString() << "\", got \"" << now.toStdString() << "\"";
  }
  const auto quitAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.quit()) << app.log().toStdString();
  EXPECT_LT(std::chrono::steady_clock::now() - quitAt, promptQuit);
}

// Reaching the editor's slow accessible tree from two threads once crashed the application after a few
// dozen dictations; the sanitizer build, which sees such faults, runs that many.
#ifdef MURLA_SANITIZED_BUILD
constexpr int alternatingDictations = 40;
#else
constexpr int alternatingDictations = 6;
#endif

TEST(AppLaunchTest, DictatesAlternatelyIntoAQtFieldAndAGtkEditor) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  MURLA_REQUIRE_ACCESSIBILITY();
  dictateAlternatelyIntoAQtFieldAndAGtkEditor(alternatingDictations);
}

// The same under a window manager, which decides focus and activation itself.
TEST(AppLaunchTest, DictatesAlternatelyUnderAWindowManager) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  MURLA_REQUIRE_ACCESSIBILITY();
  WindowManager openbox;
  ASSERT_TRUE(openbox.isReady()) << "openbox did not start";
  dictateAlternatelyIntoAQtFieldAndAGtkEditor(4);
}

}  // namespace
