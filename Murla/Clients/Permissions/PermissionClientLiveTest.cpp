#include "Murla/Clients/Permissions/PermissionClientLive.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

#include "Murla/Platform/Keys/X11KeyMonitor.h"
#include "Murla/Platform/PulseAudio/PulseAudioServer.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/TestStack.h"

namespace {

// The service's lines above debug, in order.
std::vector<std::string> permissionLines(const CapturedLog& log) {
  std::vector<std::string> lines;
  for (const auto& record : log.records())
    if (record.category == "Permissions" && record.level != LogLevel::debug) lines.push_back(record.message);
  return lines;
}

struct Desktop {
  std::atomic<bool> microphone = true;
  std::atomic<bool> post = true;
  std::atomic<bool> observe = true;
  std::mutex mutex;
  std::vector<PermissionKind> helpShown;

  std::shared_ptr<PermissionClientLive> service() {
    return std::make_shared<PermissionClientLive>(PermissionChecks{
        .microphoneAnswers = [this] { return microphone.load(); },
        .canPostKeys = [this] { return post.load(); },
        .canObserveKeys = [this] { return observe.load(); },
        .keyBackend = "X11",
        .openHelp =
            [this](PermissionKind kind) {
              std::lock_guard lock(mutex);
              helpShown.push_back(kind);
            },
    });
  }
  std::vector<PermissionKind> help() {
    std::lock_guard lock(mutex);
    return helpShown;
  }
};

TEST(PermissionClientLiveTest, StatusesAreWhatTheDesktopAllowsNow) {
  Desktop desktop;
  auto client = PermissionClientLive::record(desktop.service());
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::granted);
  EXPECT_EQ(client.accessibilityStatus(), PermissionStatus::granted);
  EXPECT_EQ(client.inputMonitoringStatus(), PermissionStatus::granted);
  desktop.microphone = false;
  desktop.post = false;
  desktop.observe = false;
  // Nothing is cached, and there is no undetermined state to report.
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::denied);
  EXPECT_EQ(client.accessibilityStatus(), PermissionStatus::denied);
  EXPECT_EQ(client.inputMonitoringStatus(), PermissionStatus::denied);
  EXPECT_TRUE(desktop.help().empty()) << "a status never opens anything";
}

// The audio server is followed once asked to (the application does once its hotkey is live); until then
// each status asks it, so a server that went away meanwhile is seen. A microphone status read while a
// request waits for a slow audio server (the executor busy), and after the server went away and came back:
// answered from what the service follows, never by asking again.
TEST(PermissionClientLiveTest, MicrophoneStatusFollowsTheServerWithoutAskingIt) {
  std::atomic<int> asks = 0;
  std::atomic<bool> serverAnswers = true;
  std::mutex slow;  // held: the server takes its time
  std::function<void(bool)> report;
  std::atomic<bool> followEnded = false;
  auto service = std::make_shared<PermissionClientLive>(PermissionChecks{
      .microphoneAnswers =
          [&] {
            ++asks;
            std::lock_guard wait(slow);
            return serverAnswers.load();
          },
      .followMicrophone =
          [&](std::function<void(bool)> changed) {
            report = std::move(changed);
            return Subscription([&] { followEnded = true; });
          },
      .canPostKeys = [] { return true; },
      .canObserveKeys = [] { return true; },
      .keyBackend = "X11",
      .openHelp = [](PermissionKind) {},
  });
  auto client = PermissionClientLive::record(service);
  EXPECT_FALSE(report) << "the audio server is followed only once asked to";

  // Not followed yet: each status asks.
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::granted);
  serverAnswers = false;
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::denied);
  serverAnswers = true;
  EXPECT_EQ(asks, 2);

  service->followMicrophone();
  ASSERT_TRUE(report);
  // No answer from the follower yet: the status still asks.
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::granted);
  EXPECT_EQ(asks, 3);
  service->followMicrophone();  // once is enough

  report(true);
  std::unique_lock held(slow);
  std::thread request([&] { (void)client.requestMicrophone(); });
  while (asks < 4) std::this_thread::yield();  // the request waits for the server on the executor
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::granted);
  report(false);
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::denied);
  report(true);
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::granted);
  held.unlock();
  request.join();
  EXPECT_EQ(asks, 4) << "once followed, only the request asked";

  service.reset();
  client = {};
  EXPECT_TRUE(followEnded);
}

TEST(PermissionClientLiveTest, RequestsLookAgainAndShowHelpWhereTheyMust) {
  CapturedLog log;
  Desktop desktop;
  auto client = PermissionClientLive::record(desktop.service());

  desktop.post = false;
  client.requestAccessibility();
  EXPECT_TRUE(desktop.help().empty()) << "the coaching panel, not a help window, explains Typing Access";

  EXPECT_TRUE(client.requestInputMonitoring());
  EXPECT_TRUE(desktop.help().empty()) << "granted: no help";
  desktop.observe = false;
  EXPECT_FALSE(client.requestInputMonitoring());
  EXPECT_EQ(desktop.help().back(), PermissionKind::inputMonitoring);

  desktop.microphone = false;
  EXPECT_FALSE(client.requestMicrophone());
  EXPECT_EQ(desktop.help().back(), PermissionKind::microphone) << "still failing: the microphone help";
  desktop.microphone = true;
  EXPECT_TRUE(client.requestMicrophone());
  EXPECT_EQ(desktop.help().size(), 2u) << "granted: no help";

  const std::vector<std::string> expected{
      "Requesting accessibility permission...",
      "Accessibility permission granted: false",
      "Requesting input monitoring permission...",
      "Input monitoring permission granted: true",
      "Requesting input monitoring permission...",
      "Hotkey Access not granted, showing its help...",
      "Showing the Hotkey Access help...",
      "Requesting microphone permission...",
      "Microphone permission granted: false",
      "Showing the Microphone help...",
      "Requesting microphone permission...",
      "Microphone permission granted: true",
  };
  EXPECT_EQ(permissionLines(log), expected);
}

TEST(PermissionClientLiveTest, ActivationEventsWaitForTheirReaderAndArriveOnce) {
  Desktop desktop;
  auto service = desktop.service();
  auto client = PermissionClientLive::record(service);
  // Qt tells the application's state changes through this signal; here the test plays the desktop.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationHidden);  // still not active: no new event
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);

  std::vector<AppActivation> first;
  std::vector<AppActivation> second;
  auto reader = client.observeAppActivation([&](AppActivation a) { first.push_back(a); });
  auto another = client.observeAppActivation([&](AppActivation a) { second.push_back(a); });
  const std::vector<AppActivation> queued{AppActivation::didBecomeActive, AppActivation::willResignActive,
                                          AppActivation::didBecomeActive};
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.size() == 3; }, 5000));
  EXPECT_EQ(first, queued);
  EXPECT_TRUE(second.empty()) << "each event is delivered once";

  reader.cancel();
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(second, std::vector{AppActivation::willResignActive});
  EXPECT_EQ(first.size(), 3u);
}

// The live service against the test desktop: the PulseAudio server, and the X server's extensions.
TEST(PermissionClientLiveTest, LiveChecksAskTheDesktop) {
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_DISPLAY();
  auto client = PermissionClientLive::record(PermissionClientLive::live());
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::granted);
  EXPECT_EQ(client.accessibilityStatus(), PermissionStatus::granted);
  EXPECT_EQ(client.inputMonitoringStatus(), PermissionStatus::granted);
  X11KeyMonitor keys;
  EXPECT_TRUE(keys.canObserveKeys());
  EXPECT_TRUE(keys.canPostKeys());
}

TEST(PermissionClientLiveTest, HelpSaysWhatToDoOnThisKindOfDesktop) {
  const auto wayland = PermissionHelp::text(PermissionKind::accessibility, SessionKind::wayland).body;
  EXPECT_NE(wayland.find("/dev/uinput"), std::string::npos);
  const auto console = PermissionHelp::text(PermissionKind::inputMonitoring, SessionKind::console).body;
  EXPECT_NE(console.find("group \"input\""), std::string::npos);
  const auto x11 = PermissionHelp::text(PermissionKind::inputMonitoring, SessionKind::x11).body;
  EXPECT_NE(x11.find("XInput"), std::string::npos);

  // Typing Access: XTEST on X11; elsewhere the group, the uinput rule, and a new login, each command whole.
  const auto x11Typing = PermissionHelp::typingAccessSteps(SessionKind::x11);
  ASSERT_FALSE(x11Typing.empty());
  EXPECT_NE(x11Typing.front().command.find("XTEST"), std::string::npos);
  const auto uinput = PermissionHelp::typingAccessSteps(SessionKind::wayland);
  ASSERT_EQ(uinput.size(), 3u);
  EXPECT_EQ(uinput[0].command, "sudo usermod -aG input $USER");
  EXPECT_NE(uinput[1].command.find(R"(KERNEL=="uinput", GROUP="input", MODE="0660")"), std::string::npos);
  EXPECT_NE(uinput[2].text.find("Log out"), std::string::npos);
  EXPECT_EQ(PermissionHelp::typingAccessSteps(SessionKind::console), uinput);
  EXPECT_EQ(PermissionHelp::text(PermissionKind::accessibility, SessionKind::x11).title, "Typing Access");
}

}  // namespace
