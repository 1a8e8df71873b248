// Sleep prevention against stand-ins of the two desktop services: a screen saver on the test session
// bus, and logind on a second, private bus.
#include "Murla/Clients/Sleep/SleepManagementClientLive.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "Murla/Platform/Power/DBusInhibitors.h"
#include "TestSupport/PrivateBus.h"
#include "TestSupport/TestStack.h"

namespace {

// A D-Bus object answering on a thread of its own, so the service may block on it from any thread.
class FakeService : public QDBusVirtualObject {
 public:
  FakeService() {
    // Gives the object the new thread's affinity, so its calls are handled there while the test's
    // own thread sits blocked in a service call. Without this, a blocking call to the fake could
    // wait for a reply that the same thread has to send.
    moveToThread(&thread_);
    thread_.start();
  }
  ~FakeService() override {
    thread_.quit();
    // A QThread must not be destroyed while it still runs, so the destructor waits for the event
    // loop to end after quit().
    thread_.wait();
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  QThread thread_;
};

// Hands out cookies 1, 2, 3 and so on, and keeps the reason given with each until UnInhibit names
// that cookie. Messages arrive on another thread than the one that reads held() and releases(),
// hence the mutex around the shared state.
class FakeScreenSaver final : public FakeService {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::lock_guard lock(mutex_);
    if (message.member() == "Inhibit") {
      if (refuse) {
        connection.send(message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "not now"));
        // True means the message has been answered, even though the answer is an error. No cookie
        // is used up and nothing is added to held_.
        return true;
      }
      const uint cookie = ++lastCookie_;
      // Argument 0 names the application and argument 1 gives the reason, which is what the tests
      // compare.
      held_[cookie] = message.arguments().value(1).toString().toStdString();
      connection.send(message.createReply(QVariant::fromValue(cookie)));
      return true;
    }
    if (message.member() == "UnInhibit") {
      held_.erase(message.arguments().value(0).toUInt());
      // Counts the calls, not the entries removed, so a release sent twice for one cookie would
      // show up as an extra one.
      ++releases_;
      connection.send(message.createReply());
      return true;
    }
    // Leaves any other method to Qt, which answers the caller with an error.
    return false;
  }
  std::vector<std::string> held() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> reasons;
    for (const auto& [cookie, reason] : held_) reasons.push_back(reason);
    return reasons;
  }
  int releases() {
    std::lock_guard lock(mutex_);
    return releases_;
  }
  // Set by the test while the handler may be reading it on the service's thread.
  std::atomic<bool> refuse = false;

 private:
  std::mutex mutex_;
  uint lastCookie_ = 0;
  std::map<uint, std::string> held_;
  int releases_ = 0;
};

// logind's Inhibit hands out the write end of a pipe: the inhibition lasts while anyone holds it open.
class FakeLogind final : public FakeService {
 public:
  ~FakeLogind() override {
    for (int fd : readEnds_) close(fd);
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Inhibit") return false;
    std::lock_guard lock(mutex_);
    // Argument 0 is logind's "what", the kind of inhibition asked for.
    whats_.push_back(message.arguments().value(0).toString().toStdString());
    int fds[2];
    if (pipe(fds) != 0) return false;
    connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
    // The descriptor object in the reply owns a duplicate, so this copy has to be closed here.
    // Left open, it would keep the pipe alive and held() would count the inhibition for ever.
    close(fds[1]);
    readEnds_.push_back(fds[0]);
    return true;
  }
  // Inhibitions whose descriptor is still open somewhere.
  int held() {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (int fd : readEnds_) {
      pollfd p{fd, POLLIN, 0};
      // A timeout of 0 makes this a look at the present state, without waiting.
      poll(&p, 1, 0);
      // POLLHUP is reported once the last write end is closed. Two inhibitions with one released
      // thus give one pipe with the flag and one without, and a count of 1.
      if (!(p.revents & POLLHUP)) ++count;
    }
    return count;
  }
  std::vector<std::string> whats() {
    std::lock_guard lock(mutex_);
    return whats_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> readEnds_;
  std::vector<std::string> whats_;
};

class SleepManagementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_SESSION_BUS();
    ASSERT_TRUE(systemBus_.isRunning());
  }
  // The connection names must match those used in the offer functions and makeService(). Dropping
  // them lets the next test connect afresh under the same names.
  void TearDown() override {
    // Set only after both registrations succeeded, so tests that offered no screen saver skip
    // this.
    if (registered_) {
      session_.unregisterService("org.freedesktop.ScreenSaver");
      session_.unregisterObject("/org/freedesktop/ScreenSaver");
    }
    QDBusConnection::disconnectFromBus("fake-screensaver");
    QDBusConnection::disconnectFromBus("fake-logind");
    QDBusConnection::disconnectFromBus("service-system");
  }
  void offerScreenSaver() {
    session_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-screensaver");
    ASSERT_TRUE(session_.registerVirtualObject("/org/freedesktop/ScreenSaver", &screenSaver_));
    ASSERT_TRUE(session_.registerService("org.freedesktop.ScreenSaver"));
    registered_ = true;
  }
  void offerLogind() {
    auto bus = systemBus_.connect("fake-logind");
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/login1", &logind_));
    ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));
  }
  // Same order of preference as live(), but logind is sought on the private bus, so the machine's
  // real system bus is never asked for a hold.
  std::shared_ptr<SleepManagementClientLive> makeService() {
    std::vector<std::unique_ptr<SleepInhibitor>> inhibitors;
    inhibitors.push_back(std::make_unique<ScreenSaverInhibitor>(QDBusConnection::sessionBus()));
    inhibitors.push_back(std::make_unique<LogindInhibitor>(systemBus_.connect("service-system")));
    return std::make_shared<SleepManagementClientLive>(std::move(inhibitors));
  }

  PrivateBus systemBus_;
  // Not connected to anything until offerScreenSaver() replaces it; QDBusConnection has no default
  // constructor.
  QDBusConnection session_{QString()};
  bool registered_ = false;
  FakeScreenSaver screenSaver_;
  FakeLogind logind_;
};

// The two releases counted at the end are the one made when "second" replaces the first hold and
// the one made by allowSleep. The calls to allowSleep with nothing held add none.
TEST_F(SleepManagementTest, ScreenSaverHoldsOneInhibitionUntilAllowed) {
  offerScreenSaver();
  offerLogind();
  auto client = SleepManagementClientLive::record(makeService());

  client.allowSleep();  // nothing held: nothing to do
  EXPECT_EQ(screenSaver_.releases(), 0);

  client.preventSleep("Murla Voice Recording");
  EXPECT_EQ(screenSaver_.held(), std::vector<std::string>{"Murla Voice Recording"});
  client.preventSleep("second");
  EXPECT_EQ(screenSaver_.held(), std::vector<std::string>{"second"}) << "the first is released, not piled up";
  EXPECT_TRUE(logind_.whats().empty()) << "logind is only asked where the screen saver is absent";

  client.allowSleep();
  client.allowSleep();
  EXPECT_TRUE(screenSaver_.held().empty());
  EXPECT_EQ(screenSaver_.releases(), 2);
}

// The old hold is given up before the new one is requested, so a refusal costs both: held() goes
// from "first" to empty instead of keeping "first".
TEST_F(SleepManagementTest, RefusedSecondInhibitionLeavesNoneHeld) {
  offerScreenSaver();
  auto service = makeService();
  service->preventSleep("first");
  ASSERT_TRUE(service->isHolding());
  screenSaver_.refuse = true;
  service->preventSleep("second");
  EXPECT_FALSE(service->isHolding());
  EXPECT_TRUE(screenSaver_.held().empty());
}

TEST_F(SleepManagementTest, LogindStandsInWhereNoScreenSaverRuns) {
  offerLogind();
  auto service = makeService();
  service->preventSleep("Murla Voice Recording");
  EXPECT_TRUE(service->isHolding());
  EXPECT_EQ(logind_.held(), 1);
  // One entry shows that logind was asked once, for "idle" only.
  EXPECT_EQ(logind_.whats(), std::vector<std::string>{"idle"});
  // D-Bus may hold copies of a passed descriptor for a moment after the messages are done with.
  service->preventSleep("again");
  EXPECT_TRUE(QTest::qWaitFor([&] { return logind_.held() == 1; }, 10000)) << "the first one is released";
  service->allowSleep();
  EXPECT_TRUE(QTest::qWaitFor([&] { return logind_.held() == 0; }, 10000)) << "nothing is held after allowSleep";
}

// The inhibitors are made on the service's own thread, once connect() or the first hold asks: constructing
// the service connects to no bus, and the first hold waits until they are there.
TEST_F(SleepManagementTest, InhibitorsMadeOffTheCallersThreadServeTheFirstHold) {
  offerScreenSaver();
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> made = false;
  const auto caller = std::this_thread::get_id();
  // Needs no atomic: it is written in an executor job, and the test reads it only after waiting
  // for a later job.
  std::thread::id maker;
  auto service = std::make_shared<SleepManagementClientLive>(
      std::function<SleepManagementClientLive::Inhibitors()>([&, released] {
        // Holds the factory back until the test has checked `made`. Had the constructor run the
        // factory itself, it would block here and the test would never get past that line.
        released.wait();
        maker = std::this_thread::get_id();
        SleepManagementClientLive::Inhibitors inhibitors;
        inhibitors.push_back(std::make_unique<ScreenSaverInhibitor>(QDBusConnection::sessionBus()));
        made = true;
        return inhibitors;
      }));
  EXPECT_FALSE(made) << "the constructor returned before the inhibitors were made";
  release.set_value();
  // Waits its turn on the executor, so a factory job queued by the constructor would have finished
  // by now. It asks only about the hold and does not make the inhibitors.
  EXPECT_FALSE(service->isHolding());
  EXPECT_FALSE(made) << "nothing asked for the inhibitors yet";
  service->connect();
  EXPECT_FALSE(service->isHolding());  // runs after what connect() started
  EXPECT_TRUE(made);
  service->preventSleep("Murla Voice Recording");
  // The factory ran on the executor's thread, not on the one that called connect().
  EXPECT_NE(maker, caller);
  EXPECT_TRUE(service->isHolding());
  EXPECT_EQ(screenSaver_.held(), std::vector<std::string>{"Murla Voice Recording"});
  service->allowSleep();
}

// Neither fake is registered, so both inhibitors fail in turn and the loop ends without a hold.
// The calls still return normally, and releasing nothing is harmless.
TEST_F(SleepManagementTest, WithoutEitherServiceRecordingGoesOnWithSleepAllowed) {
  auto service = makeService();
  service->preventSleep("Murla Voice Recording");
  EXPECT_FALSE(service->isHolding());
  service->allowSleep();
  EXPECT_FALSE(service->isHolding());
}

}  // namespace
