#include "Murla/Platform/Wake/LogindWakeMonitor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <atomic>
#include <cstdlib>

#include "TestSupport/TestStack.h"

namespace {
// Stands in for logind: owns its bus name and sends PrepareForSleep. The test points the system bus at
// the session bus (there is no system bus here), before anything of Qt has opened the system bus.
class FakeLogind {
 public:
  FakeLogind()
      : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"))) {
    registered_ = connection_.registerService(QStringLiteral("org.freedesktop.login1"));
  }
  ~FakeLogind() {
    connection_.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
  }
  bool registered() const { return registered_; }
  void prepareForSleep(bool starting) {
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"));
    signal << starting;
    connection_.send(signal);
  }

 private:
  QDBusConnection connection_;
  bool registered_ = false;
};
}  // namespace

TEST(LogindWakeMonitor, reportsWakingButNotGoingToSleep) {
  MURLA_REQUIRE_SESSION_BUS();
  setenv("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"), 1);
  FakeLogind logind;
  ASSERT_TRUE(logind.registered());
  std::atomic<int> wakes = 0;
  auto monitor = LogindWakeMonitor::start([&] { ++wakes; });
  ASSERT_NE(monitor, nullptr);

  logind.prepareForSleep(true);
  logind.prepareForSleep(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wakes.load() > 0; }, 10000));
  QTest::qWait(100);  // a late second delivery would show here
  EXPECT_EQ(wakes.load(), 1);

  monitor.reset();
  logind.prepareForSleep(false);
  QTest::qWait(200);
  EXPECT_EQ(wakes.load(), 1);
}
