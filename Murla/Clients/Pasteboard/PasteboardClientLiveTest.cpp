#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Platform/Accessibility/AtspiAccessibility.h"
#include "Murla/Platform/Clipboard/QtClipboard.h"
#include "Murla/Platform/FocusWindow/X11FocusWindows.h"
#include "Murla/Platform/KeyPost/UinputKeyPoster.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "Murla/Platform/Keys/X11KeyMonitor.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "TestSupport/ChildProcesses.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TextTarget.h"

namespace {

using namespace std::chrono_literals;

const QByteArray binaryFormat = "application/x-murla-test";
const QByteArray binaryData("\x00\x01" "binary", 8);
const QString usersText = QString::fromUtf8("the user's text — ü");

// Runs a program to its end while our event loop keeps serving the clipboard we own.
QByteArray runProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForStarted(5000)) return "<not started>";
  process.closeWriteChannel();
  (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
  return process.readAllStandardOutput();
}

QByteArray clipboardAsOtherProgramSeesIt(const QString& target) {
  return runProgram("xclip", {"-o", "-selection", "clipboard", "-t", target});
}

void setUsersClipboard() {
  auto* data = new QMimeData;
  data->setText(usersText);
  data->setData(binaryFormat, binaryData);
  QGuiApplication::clipboard()->setMimeData(data);
}

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

// Whether the user's contents are on the clipboard again, told by their second format. Asking which
// formats there are is no read of a pasted text, which would hold its restore back.
bool usersClipboardIsBack() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasFormat(binaryFormat);
}

class PasteboardClientLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
    keys_ = std::make_shared<X11KeyPoster>();
    ASSERT_TRUE(keys_->isAvailable());
    windows_ = std::make_shared<X11FocusWindows>();
    ASSERT_TRUE(windows_->isAvailable());
    previousSink_ = Logging::setSink([this](const LogRecord& record) {
      std::lock_guard lock(logMutex_);
      log_.push_back(record.message);
    });
  }

  void TearDown() override {
    service_.reset();
    Logging::setSink(std::move(previousSink_));
  }

  PasteboardPlatform platform() {
    PasteboardPlatform p;
    p.makeClipboard = [] { return std::make_unique<QtClipboard>(); };
    p.makePrimarySelection = [] { return std::make_unique<QtClipboard>(QClipboard::Selection); };
    p.keys = keys_;
    p.windows = windows_;
    p.clock = clock_.record();
    p.settings = [this] { return PasteSettings{useClipboardPaste_.load(), copyToClipboard_.load()}; };
    return p;
  }

  void start(PasteboardPlatform p) { service_ = std::make_unique<PasteboardClientLive>(std::move(p)); }
  void start() { start(platform()); }

  // Runs an operation off the GUI thread while the GUI thread serves events (as an effect would). With
  // advanceTime, the test clock moves whenever the operation waits on it.
  template <class F>
  auto run(F f, bool advanceTime = false) {
    auto result = std::async(std::launch::async, std::move(f));
    while (result.wait_for(0ms) != std::future_status::ready) {
      QTest::qWait(2);
      if (advanceTime && clock_.pendingSleepers() > 0) clock_.advance(5ms);
    }
    return result.get();
  }

  // Moves the clock once the service's timer has begun its wait (its thread may start late under load).
  void advanceTimer(std::chrono::nanoseconds duration) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock_.pendingSleepers() > 0; }, 5000)) << "no timer is waiting";
    clock_.advance(duration);
  }

  // Moves the clock a grace period at a time while the restore waits, until done() (the restore is
  // queued to our event loop); answers the time moved, or nothing when done() never came true.
  std::optional<std::chrono::nanoseconds> advanceUntil(const std::function<bool()>& done) {
    std::chrono::nanoseconds moved{0};
    const bool reached = QTest::qWaitFor([&] {
      if (done()) return true;
      if (clock_.pendingSleepers() > 0 && moved <= 2 * PasteTimings::restoreWaitLimit) {
        clock_.advance(PasteTimings::restoreReadGrace);
        moved += PasteTimings::restoreReadGrace;
      }
      return false;
    }, 10000);
    if (!reached) return std::nullopt;
    return moved;
  }

  // Lets the restore after the target's read come due, and checks that the user's contents came back
  // without waiting for the limit meant for targets that never read the text.
  void passRestoreDelay() {
    const auto moved = advanceUntil(usersClipboardIsBack);
    ASSERT_TRUE(moved) << "the user's clipboard did not come back";
    EXPECT_LT(*moved, PasteTimings::restoreWaitLimit / 2) << "restored only at the limit";
  }

  bool logged(const std::string& message) {
    return QTest::qWaitFor([&] {
      std::lock_guard lock(logMutex_);
      return std::find(log_.begin(), log_.end(), message) != log_.end();
    }, 5000);
  }

  TestClock clock_;
  std::atomic<bool> useClipboardPaste_{true};
  std::atomic<bool> copyToClipboard_{false};
  std::shared_ptr<X11KeyPoster> keys_;
  std::shared_ptr<X11FocusWindows> windows_;
  std::unique_ptr<PasteboardClientLive> service_;
  LogSink previousSink_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

struct TextCase {
  const char* name;
  std::string text;
};
const TextCase texts[] = {
    {"ascii", "Hello, world 42!"},
    {"non-ascii", "naïve café — 東京"},
    {"quotes and backslashes", R"(say "hi" C:\path\ 'x' `y` \")"},
};

TEST_F(PasteboardClientLiveTest, ClipboardPasteLandsTheTextExactlyAndPutsTheClipboardBack) {
  start();
  for (const auto& c : texts) {
    TextTarget target("field");
    ASSERT_TRUE(target.isReady()) << c.name;
    setUsersClipboard();
    run([&] { service_->paste(c.text); });
    EXPECT_TRUE(target.waitForText(QString::fromStdString(c.text))) << c.name << ": got " << target.text().toStdString();

    passRestoreDelay();
    EXPECT_TRUE(QTest::qWaitFor([] { return clipboardText() == usersText; }, 5000)) << c.name;
    EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), usersText.toUtf8()) << c.name;
    EXPECT_EQ(clipboardAsOtherProgramSeesIt(binaryFormat), binaryData) << c.name << ": the second format";
  }
}

TEST_F(PasteboardClientLiveTest, CopyToClipboardKeepsTheTranscriptOnTheClipboard) {
  copyToClipboard_ = true;
  start();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  setUsersClipboard();
  run([&] { service_->paste("kept transcript"); });
  EXPECT_TRUE(target.waitForText("kept transcript"));
  EXPECT_EQ(clock_.pendingSleepers(), 0u) << "no restore may be scheduled";
  clock_.advance(PasteTimings::restoreWaitLimit);
  EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), "kept transcript");
}

TEST_F(PasteboardClientLiveTest, SecondPasteBeforeTheRestoreKeepsTheUsersClipboard) {
  start();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  setUsersClipboard();
  run([&] { service_->paste("one "); });
  ASSERT_TRUE(target.waitForText("one "));
  advanceTimer(PasteTimings::restoreDelay / 2);
  run([&] { service_->paste("two"); });
  EXPECT_TRUE(target.waitForText("one two")) << target.text().toStdString();

  passRestoreDelay();
  EXPECT_TRUE(QTest::qWaitFor([] { return clipboardText() == usersText; }, 5000))
      << "got " << clipboardText().toStdString();
  EXPECT_EQ(clipboardAsOtherProgramSeesIt(binaryFormat), binaryData);
}

// A busy target reads the clipboard when it gets round to the keystroke, possibly seconds later; the
// user's contents must not be back by then. A paste nobody reads is put back at the limit.
TEST_F(PasteboardClientLiveTest, TheClipboardIsPutBackOnlyAfterALateTargetReadTheText) {
  start();
  TextTarget button("button");  // has the focus and ignores the keystroke: the busy target is xclip
  ASSERT_TRUE(button.isReady());

  setUsersClipboard();
  run([&] { service_->paste("late transcript"); });
  advanceTimer(1500ms);
  QTest::qWait(50);  // a restore due now would be served before the read below
  EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), "late transcript") << "the target got the old clipboard";
  const auto moved = advanceUntil(usersClipboardIsBack);
  ASSERT_TRUE(moved) << "the user's clipboard did not come back after the read";
  EXPECT_LT(*moved, PasteTimings::restoreWaitLimit / 2);
  EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), usersText.toUtf8());

  setUsersClipboard();
  run([&] { service_->paste("unread transcript"); });
  advanceTimer(PasteTimings::restoreDelay);
  advanceTimer(PasteTimings::restoreWaitLimit - PasteTimings::restoreDelay - 100ms);
  QTest::qWait(50);
  EXPECT_FALSE(usersClipboardIsBack()) << "put back before the limit although nobody read the text";
  EXPECT_TRUE(advanceUntil(usersClipboardIsBack));
  EXPECT_TRUE(logged("Nobody read the pasted text within 5000 ms; putting the clipboard back"));
  EXPECT_EQ(clipboardAsOtherProgramSeesIt(binaryFormat), binaryData);
}

TEST_F(PasteboardClientLiveTest, RestoreKeepsAClipboardSomeoneChangedAfterThePaste) {
  start();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  setUsersClipboard();
  run([&] { service_->paste("transcript"); });
  ASSERT_TRUE(target.waitForText("transcript"));

  // Another program copies something before the restore is due. (xclip serves it in the background
  // until someone else takes the clipboard: its output must not hold the test runner's pipes.)
  QProcess::startDetached("sh", {"-c", "printf %s 'copied meanwhile' | xclip -i -selection clipboard >/dev/null 2>&1"});
  ASSERT_TRUE(QTest::qWaitFor([] { return clipboardText() == "copied meanwhile"; }, 5000));

  EXPECT_TRUE(advanceUntil([&] {
    std::lock_guard lock(logMutex_);
    const std::string kept = "The clipboard changed after the paste; keeping its new contents";
    return std::ranges::find(log_, kept) != log_.end();
  }));
  EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), "copied meanwhile");
  QGuiApplication::clipboard()->setText("taken back");  // xclip ends once it loses the clipboard
}

TEST_F(PasteboardClientLiveTest, EmptyClipboardComesBackEmpty) {
  start();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  QGuiApplication::clipboard()->setText("ours for a moment");  // owned, so that clearing gives it up
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(QTest::qWaitFor([] { return clipboardAsOtherProgramSeesIt("TARGETS").isEmpty(); }, 5000));
  run([&] { service_->paste("x"); });
  ASSERT_TRUE(target.waitForText("x"));
  EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), "x");
  EXPECT_TRUE(advanceUntil([] { return clipboardAsOtherProgramSeesIt("TARGETS").isEmpty(); }))
      << "the clipboard offers " << clipboardAsOtherProgramSeesIt("TARGETS").toStdString();
}

TEST_F(PasteboardClientLiveTest, TypingLandsTheTextExactlyAndLeavesTheClipboardAlone) {
  useClipboardPaste_ = false;
  start();
  for (const auto& c : texts) {
    TextTarget target("field");
    ASSERT_TRUE(target.isReady()) << c.name;
    setUsersClipboard();
    run([&] { service_->paste(c.text); }, true);
    EXPECT_TRUE(target.waitForText(QString::fromStdString(c.text), 10000))
        << c.name << ": got " << target.text().toStdString();
    EXPECT_EQ(clipboardText(), usersText) << c.name;
    advanceTimer(PasteTimings::typingCleanupDelay);  // spare keys go back to producing nothing
  }
}

TEST_F(PasteboardClientLiveTest, ModifiersStillHeldFromTheHotkeyAreReleasedBeforeThePaste) {
  start();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  setUsersClipboard();
  const KeyStroke holdAlt[] = {{LinuxKey::leftAlt, true}};
  keys_->post(holdAlt);  // with Alt down, Ctrl+V would be read as Ctrl+Alt+V
  run([&] { service_->paste("after the hotkey"); }, true);
  EXPECT_TRUE(target.waitForText("after the hotkey")) << target.text().toStdString();
  EXPECT_TRUE(keys_->heldModifierKeys().empty());
  EXPECT_TRUE(logged("Released 1 modifier keys still held before inserting"));
}

// The paste-last chord, Alt+Shift+V, as the application takes it: the real X11 key tap holds the chord
// back from the focused window, and its press asks for the paste while the user still holds the keys.
class PasteChordTest : public PasteboardClientLiveTest {
 protected:
  void SetUp() override {
    PasteboardClientLiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const HotKey chord{KeyboardKey::v, {Modifier::option, Modifier::shift}};
    monitor_ = std::make_shared<KeyEventMonitorClientLive>(std::make_unique<X11KeyMonitor>(), Clock::live());
    token_ = monitor_->handleKeyEvent([this, chord](const KeyEvent& event) {
      if (!chord.isChordOf(event) || !event.key) return false;
      chordPressed_ = true;
      return true;
    });
    token_.setSwallowableKeys({chord});
    ASSERT_TRUE(monitor_->isMonitoring());
  }
  void TearDown() override {
    if (token_.cancelHandler.isImplemented()) token_.cancelHandler();
    PasteboardClientLiveTest::TearDown();
  }

  // The user's keys, from a connection of their own.
  void post(std::initializer_list<KeyStroke> strokes) { userKeys_.post(std::vector<KeyStroke>(strokes)); }

  // Presses the chord and starts the paste it asks for, off the GUI thread as the application does.
  std::future<bool> pressChordAndPaste(const std::string& text) {
    chordPressed_ = false;
    post({{LinuxKey::leftAlt, true}, {LinuxKey::leftShift, true}, {LinuxKey::v, true}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return chordPressed_.load(); }, 5000)) << "the tap did not see the chord";
    return std::async(std::launch::async, [this, text] { return service_->paste(text); });
  }

  // Lets the service, when it waits for the keys, look at them once more, and waits until it has; false
  // when it no longer waits.
  bool nextLook(std::future<bool>& paste) {
    const auto done = [&] { return paste.wait_for(0ms) == std::future_status::ready; };
    const auto settled = [&] { return done() || clock_.pendingSleepers() > 0; };
    if (!QTest::qWaitFor(settled, 5000) || done()) return false;
    clock_.advance(PasteTimings::keyReleasePollInterval);
    EXPECT_TRUE(QTest::qWaitFor(settled, 5000));
    return true;
  }
  bool finish(std::future<bool>& paste) {
    while (nextLook(paste)) {
    }
    return paste.get();
  }

  X11KeyPoster userKeys_;
  std::shared_ptr<KeyEventMonitorClientLive> monitor_;
  KeyEventMonitorToken token_;
  std::atomic<bool> chordPressed_ = false;
};

// The chord's keys let go in any order, the service looking at them between each: the paste waits
// for the last of them, V included (the server drops a press of a key that is already down).
TEST_F(PasteChordTest, TheChordPastesWhicheverKeyIsLetGoLast) {
  start();
  struct Case {
    const char* name;
    std::vector<int> releases;
  };
  const Case cases[] = {
      {"V first", {LinuxKey::v, LinuxKey::leftShift, LinuxKey::leftAlt}},
      {"V last", {LinuxKey::leftAlt, LinuxKey::leftShift, LinuxKey::v}},
      {"Shift, Alt, V", {LinuxKey::leftShift, LinuxKey::leftAlt, LinuxKey::v}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextTarget target("field");
    ASSERT_TRUE(target.isReady());
    setUsersClipboard();
    auto paste = pressChordAndPaste("chord paste");
    for (int key : c.releases) {
      EXPECT_TRUE(nextLook(paste)) << "the paste did not wait for the keys";
      post({{key, false}});
      QTest::qWait(20);
    }
    EXPECT_TRUE(finish(paste));
    EXPECT_TRUE(target.waitForText("chord paste")) << "got \"" << target.text().toStdString() << "\"";
    passRestoreDelay();
  }
}

// V held past the limit: nothing is posted, the text stays on the clipboard and the log says why.
TEST_F(PasteChordTest, AKeyHeldPastTheLimitLeavesTheTextOnTheClipboard) {
  start();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  setUsersClipboard();
  auto paste = pressChordAndPaste("left on the clipboard");
  post({{LinuxKey::leftShift, false}, {LinuxKey::leftAlt, false}});
  EXPECT_FALSE(finish(paste));
  post({{LinuxKey::v, false}});
  EXPECT_TRUE(logged("Nothing was pasted; the text is left on the clipboard"));
  EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), "left on the clipboard");
  EXPECT_EQ(clock_.pendingSleepers(), 0u) << "no restore may be scheduled";
  QTest::qWait(100);
  EXPECT_EQ(target.text(), "");
}

// What the uinput poster's virtual keyboard was given, as "code=value" words.
class UinputEvents final : public UinputSink {
 public:
  bool write(std::span<const input_event> events) override {
    std::lock_guard lock(mutex_);
    for (const input_event& e : events)
      if (e.type == EV_KEY) text_ += std::to_string(e.code) + "=" + std::to_string(e.value) + " ";
    return true;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// On uinput the keys held are what the key tap publishes: the paste waits for the chord to be let go,
// and gives up when a key is still held at the limit (a release posted through our own virtual keyboard
// does not let go of the user's modifier).
TEST_F(PasteboardClientLiveTest, OnUinputThePasteWaitsForTheKeysTheTapSeesHeld) {
  struct Case {
    const char* name;
    std::vector<int> heldAtTheLimit;  // none: let go after a few looks
    bool pasted;
  };
  const Case cases[] = {
      {"let go", {}, true},
      {"V held", {LinuxKey::v}, false},
      {"Alt held", {LinuxKey::leftAlt}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    auto keymap = compileXkbKeymap(context.get(), "us");
    ASSERT_TRUE(keymap);
    auto sink = std::make_unique<UinputEvents>();
    const UinputEvents& posted = *sink;
    const auto held = std::make_shared<HeldKeys>();
    held->set({LinuxKey::leftAlt, LinuxKey::leftShift, LinuxKey::v});
    PasteboardPlatform p = platform();
    p.keys = std::make_shared<UinputKeyPoster>(std::move(sink), std::move(keymap), held);
    p.windows = nullptr;
    start(std::move(p));

    auto paste = std::async(std::launch::async, [this] { return service_->paste("typed elsewhere"); });
    const auto waiting = [&] { return clock_.pendingSleepers() > 0; };
    for (int look = 0; look < 3; ++look) {
      ASSERT_TRUE(QTest::qWaitFor(waiting, 5000)) << "the paste did not wait for the keys";
      EXPECT_EQ(posted.text(), "") << "nothing is posted while the chord is down";
      clock_.advance(PasteTimings::keyReleasePollInterval);
    }
    held->set(c.heldAtTheLimit);
    while (paste.wait_for(0ms) != std::future_status::ready) {
      QTest::qWait(2);
      if (clock_.pendingSleepers() > 0) clock_.advance(PasteTimings::keyReleasePollInterval);
    }
    EXPECT_EQ(paste.get(), c.pasted);
    // Ctrl+V (KEY_LEFTCTRL 29, KEY_V 47) only once nothing is held.
    EXPECT_EQ(posted.text().find("29=1 47=1 47=0 29=0") != std::string::npos, c.pasted) << posted.text();
    service_.reset();
  }
}

// Posts through the real poster and keeps what was posted.
class RecordingKeyPoster final : public KeyPoster {
 public:
  explicit RecordingKeyPoster(std::shared_ptr<KeyPoster> real) : real_(std::move(real)) {}
  std::string_view backendName() const override { return real_->backendName(); }
  void post(std::span<const KeyStroke> strokes) override {
    posted.insert(posted.end(), strokes.begin(), strokes.end());
    real_->post(strokes);
  }
  std::optional<int> codeForKeysym(std::uint32_t keysym) override { return real_->codeForKeysym(keysym); }
  std::vector<int> heldModifierKeys() override { return real_->heldModifierKeys(); }
  std::vector<int> heldKeys() override { return real_->heldKeys(); }
  std::expected<TypingProgress, TypingError> type(std::u32string_view text) override { return real_->type(text); }
  void finishTyping() override { real_->finishTyping(); }
  std::vector<KeyStroke> posted;

 private:
  std::shared_ptr<KeyPoster> real_;
};

TEST_F(PasteboardClientLiveTest, TerminalWindowGetsCtrlShiftV) {
  for (bool terminal : {false, true}) {
    auto recorder = std::make_shared<RecordingKeyPoster>(keys_);
    PasteboardPlatform p = platform();
    p.keys = recorder;
    start(std::move(p));
    // The panel pastes on Ctrl+V and Ctrl+Shift+V alike; "-name" sets the window's WM_CLASS instance.
    TextTarget target("panel", terminal ? QStringList{"-name", "lxterminal"} : QStringList{});
    ASSERT_TRUE(target.isReady());
    run([&] { service_->paste("ls -la"); });
    EXPECT_TRUE(target.waitForText("ls -la")) << "terminal " << terminal;
    const bool shifted = std::find(recorder->posted.begin(), recorder->posted.end(),
                                   KeyStroke{LinuxKey::leftShift, true}) != recorder->posted.end();
    EXPECT_EQ(shifted, terminal);
  }
}

// A terminal emulator whose shell writes every byte it reads to a file, as typed (no echo, no line
// editing), so a paste can be compared byte for byte.
class TerminalSink {
 public:
  TerminalSink(const QString& program, QStringList options, const std::filesystem::path& folder)
      : received_(folder / (program.toStdString() + "-received")) {
    const auto script = folder / (program.toStdString() + "-sink.sh");
    std::ofstream(script) << "#!/bin/sh\nstty -icanon -echo\nexec cat > '" << received_.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    options << "-e" << QString::fromStdString(script.string());
    ChildProcesses::endWithTest(process_);
    process_.start(program, options);
  }
  ~TerminalSink() {
    process_.kill();
    process_.waitForFinished(5000);
  }

  // Gives the terminal's window the keyboard focus once its shell is reading.
  bool focus() {
    if (!QTest::qWaitFor([&] { return std::filesystem::exists(received_); }, 20000)) return false;
    const QByteArray window =
        runProgram("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(process_.processId())})
            .split('\n').value(0);
    return !window.isEmpty() && runProgram("xdotool", {"windowfocus", "--sync", QString::fromUtf8(window)}).isEmpty();
  }
  bool waitFor(const std::string& text) {
    return QTest::qWaitFor([&] { return received() == text; }, 10000);
  }
  std::string received() const {
    std::ifstream in(received_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path received_;
  QProcess process_;
};

// Terminals read Ctrl+V as a control character. The xterm family pastes the PRIMARY selection on
// Shift+Insert and others the clipboard on Ctrl+Shift+V; both selections are put back afterwards.
TEST_F(PasteboardClientLiveTest, TerminalsReceiveTheTextExactly) {
  TemporaryHome home;
  start();
  struct Case {
    const char* program;
    QStringList options;
    std::string text;
  } cases[] = {
      {"xterm", {}, R"(echo "it's 5 o'clock" \ $HOME; ls)"},  // a C-locale xterm: ASCII
      {"uxterm", {}, "naïve café — 東京 \"q\""},
      {"lxterminal", {"--no-remote"}, "naïve café — 東京 \"q\""},
  };
  for (const auto& c : cases) {
    TerminalSink terminal(c.program, c.options, home.home());
    ASSERT_TRUE(terminal.focus()) << c.program << " did not come up";
    setUsersClipboard();
    QGuiApplication::clipboard()->setText("the user's selection", QClipboard::Selection);
    run([&] { service_->paste(c.text); });
    EXPECT_TRUE(terminal.waitFor(c.text)) << c.program << ": got " << terminal.received();
    passRestoreDelay();
    EXPECT_TRUE(QTest::qWaitFor([] { return clipboardText() == usersText; }, 5000)) << c.program;
    EXPECT_TRUE(QTest::qWaitFor([] {
      return QGuiApplication::clipboard()->text(QClipboard::Selection) == "the user's selection";
    }, 5000)) << c.program;
  }
}

TEST_F(PasteboardClientLiveTest, KeyCommandReachesTheFocusedWindow) {
  start();
  TextTarget target("field", {"--text", "abc"});
  ASSERT_TRUE(target.isReady());
  run([&] { service_->sendKeyboardCommand({KeyboardKey::a, {Modifier::shift}}); });
  EXPECT_TRUE(target.waitForText("abcA")) << target.text().toStdString();
}

TEST_F(PasteboardClientLiveTest, WithoutKeyPostingTheTextIsLeftOnTheClipboard) {
  PasteboardPlatform p = platform();
  p.keys = nullptr;
  start(std::move(p));
  setUsersClipboard();
  run([&] { service_->paste("for the user to paste"); });
  EXPECT_EQ(clock_.pendingSleepers(), 0u) << "no restore may be scheduled";
  clock_.advance(PasteTimings::restoreWaitLimit);
  EXPECT_EQ(clipboardAsOtherProgramSeesIt("UTF8_STRING"), "for the user to paste");
}

TEST_F(PasteboardClientLiveTest, LiveValueReadsTheSharedSettingsAtEachPaste) {
  TemporaryHome home;
  SharedRegistry::Scope registry;
  Shared<MurlaSettings> settings(settingsFileKey());
  settings.withLock([](MurlaSettings& s) { s.useClipboardPaste = false; });
  const PasteboardClient client = PasteboardClientLive::live();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  setUsersClipboard();

  run([&] { client.paste("typed "); });
  EXPECT_TRUE(target.waitForText("typed "));
  EXPECT_EQ(clipboardText(), usersText) << "typing leaves the clipboard alone";

  // Switched after the client was made: the next paste goes through the clipboard (whose restore is
  // at least half a second away on the live clock).
  settings.withLock([](MurlaSettings& s) { s.useClipboardPaste = true; });
  run([&] { client.paste("pasted"); });
  EXPECT_EQ(clipboardText(), "pasted");
  EXPECT_TRUE(target.waitForText("typed pasted"));
}

// An accessibility tree with one focused element whose insertion ends as the test says.
class ScriptedAccessibility final : public Accessibility {
 public:
  explicit ScriptedAccessibility(InsertionResult result) : result_(result) {}
  bool isAvailable() override { return true; }
  std::optional<FocusedElement> focusedElement(std::optional<int> pid) override {
    return FocusedElement{element_, nullptr, pid};
  }
  bool focus(const AccessibleElement&) override { return true; }
  InsertionResult insertText(const AccessibleElement&, const std::string&) override { return result_; }
  std::optional<std::string> text(const AccessibleElement&) override { return std::nullopt; }

 private:
  InsertionResult result_;
  AccessibleElement element_{std::shared_ptr<const AccessibleElementHandle>(
      reinterpret_cast<const AccessibleElementHandle*>(this), [](const AccessibleElementHandle*) {})};
};

TEST_F(PasteboardClientLiveTest, ReviewPasteCountsOnlyAVerifiedInsertion) {
  struct Case {
    const char* name;
    InsertionResult insertion;
    ReviewPasteResult expected;
    const char* fieldAfter;  // the focused field: the fallback paste lands there
  } cases[] = {
      {"read back", InsertionResult::inserted, ReviewPasteResult::insertedIntoElement, ""},
      {"unchanged element", InsertionResult::notInserted, ReviewPasteResult::pastedWithClipboard, "reviewed"},
      {"refused element", InsertionResult::refused, ReviewPasteResult::pastedWithClipboard, "reviewed"},
      // Changed into something else and not taken back: pasting again could put the text in twice.
      {"unverifiable change", InsertionResult::unverified, ReviewPasteResult::notPasted, ""},
  };
  for (const auto& c : cases) {
    PasteboardPlatform p = platform();
    p.accessibility = std::make_shared<ScriptedAccessibility>(c.insertion);
    start(std::move(p));
    TextTarget target("field");
    ASSERT_TRUE(target.isReady()) << c.name;
    run([&] { service_->captureFocusTarget(); });
    setUsersClipboard();
    EXPECT_EQ(run([&] { return service_->pasteToCapturedTarget("reviewed"); }, true), c.expected) << c.name;
    // A key typed now arrives after anything the service posted.
    const KeyStroke marker[] = {{LinuxKey::leftShift, true}, {2, true}, {2, false}, {LinuxKey::leftShift, false}};
    keys_->post(marker);  // "!"
    EXPECT_TRUE(target.waitForText(QString(c.fieldAfter) + "!")) << c.name << ": got " << target.text().toStdString();
    if (c.expected == ReviewPasteResult::notPasted) {
      EXPECT_EQ(clipboardText(), "reviewed") << c.name << ": the text waits on the clipboard";
    }
  }
}

class ReviewPasteTest : public PasteboardClientLiveTest {
 protected:
  void SetUp() override {
    PasteboardClientLiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MURLA_REQUIRE_ACCESSIBILITY();
    accessibility_ = std::make_shared<AtspiAccessibility>();
    ASSERT_TRUE(accessibility_->isAvailable());
    PasteboardPlatform p = platform();
    p.accessibility = accessibility_;
    start(std::move(p));
  }

  // Captures once the target has registered with the accessibility bus and shows its focused element.
  void captureWhenFocused(const TextTarget& target) {
    (void)QTest::qWaitFor([&] {
      const auto focused = run([&] { return accessibility_->focusedElement(target.pid()); });
      return focused && focused->pid == target.pid();
    }, 5000);
    run([&] { service_->captureFocusTarget(); });
  }

  std::shared_ptr<AtspiAccessibility> accessibility_;
};

TEST_F(ReviewPasteTest, InsertsIntoTheCapturedFieldAfterTheFocusMovedElsewhere) {
  for (bool copy : {false, true}) {
    copyToClipboard_ = copy;
    TextTarget captured("field", {"--text", "Dear team, ", "--title", "captured"});
    ASSERT_TRUE(captured.isReady());
    captureWhenFocused(captured);

    TextTarget elsewhere("field", {"--title", "elsewhere"});  // takes the focus
    ASSERT_TRUE(elsewhere.isReady());
    setUsersClipboard();
    const std::string text = "naïve café — 東京 \"q\" \\";
    EXPECT_EQ(run([&] { return service_->pasteToCapturedTarget(text); }, true),
              ReviewPasteResult::insertedIntoElement) << "copyToClipboard " << copy;
    EXPECT_TRUE(captured.waitForText(QString::fromUtf8("Dear team, ") + QString::fromStdString(text)))
        << captured.text().toStdString();
    EXPECT_EQ(elsewhere.text(), "");
    EXPECT_TRUE(logged("Review paste via Accessibility insertion"));
    EXPECT_EQ(clipboardText(), copy ? QString::fromStdString(text) : usersText) << "copyToClipboard " << copy;
  }
}

TEST_F(ReviewPasteTest, NonEditableTargetIsRaisedAgainAndPastedThroughTheClipboard) {
  TextTarget captured("panel", {"--title", "captured"});
  ASSERT_TRUE(captured.isReady());
  captureWhenFocused(captured);

  TextTarget elsewhere("field", {"--title", "elsewhere"});
  ASSERT_TRUE(elsewhere.isReady());
  setUsersClipboard();
  EXPECT_EQ(run([&] { return service_->pasteToCapturedTarget("through the clipboard"); }, true),
            ReviewPasteResult::pastedWithClipboard);
  EXPECT_TRUE(captured.waitForText("through the clipboard")) << captured.text().toStdString();
  EXPECT_EQ(elsewhere.text(), "");
  EXPECT_TRUE(logged("Review paste via clipboard fallback"));
  passRestoreDelay();
  EXPECT_TRUE(QTest::qWaitFor([] { return clipboardText() == usersText; }, 5000));
}

}  // namespace
