/*
 * Checks the D-Bus call FileViewer::live() makes to show a folder, against a fake file manager
 * registered on the session bus. The viewer runs on a worker thread while the test thread turns
 * the event loop and polls the recorded folders.
 */
#include "Murla/Platform/FileViewer/FileViewer.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>
#include <QTest>

#include <future>

#include "TestSupport/TestStack.h"

namespace {

// Stands in for the desktop's file manager on the session bus and records what it is asked to show.
class FakeFileManager : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "ShowFolders") return false;
    {
      // Recorded before the reply goes out, so a caller that has its answer finds the list
      // complete.
      QMutexLocker lock(&mutex);
      shown.append(message.arguments().value(0).toStringList());
      startupIds.append(message.arguments().value(1).toString());
    }
    connection.send(message.createReply());
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  QStringList folders() {
    QMutexLocker lock(&mutex);
    return shown;
  }

  QMutex mutex;
  QStringList shown;
  QStringList startupIds;
};

TEST(FileViewer, AsksTheFileManagerOnTheSessionBusWithAFileURI) {
  MURLA_REQUIRE_SESSION_BUS();
  QDBusConnection fakeBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
  ASSERT_TRUE(fakeBus.isConnected());
  FakeFileManager fake;
  // The object comes before the service name, so a request sent to the name finds it in place.
  ASSERT_TRUE(fakeBus.registerVirtualObject("/org/freedesktop/FileManager1", &fake));
  ASSERT_TRUE(fakeBus.registerService("org.freedesktop.FileManager1"));

  const FileViewer viewer = FileViewer::live();
  // Should showFolder wait for its reply, calling it on this thread could keep the fake from
  // answering.
  auto done = std::async(std::launch::async, [&] { viewer.showFolder("/tmp/refine models/ä"); });
  QTRY_COMPARE_WITH_TIMEOUT(fake.folders().size(), 1, 10'000);
  done.get();
  // The space becomes %20 and ä, the UTF-8 bytes C3 A4, becomes %C3%A4; the slashes stay.
  EXPECT_EQ(fake.folders().value(0).toStdString(), "file:///tmp/refine%20models/%C3%A4");

  fakeBus.unregisterService("org.freedesktop.FileManager1");
  fakeBus.unregisterObject("/org/freedesktop/FileManager1");
  QDBusConnection::disconnectFromBus("fake-file-manager");
}

}  // namespace
