#pragma once
// Stands in for the desktop's file manager on the session bus (org.freedesktop.FileManager1 at
// /org/freedesktop/FileManager1, on a connection of its own) and records the folder URIs it is asked to
// show. Link Qt6::DBus. Construct and destroy it on the test's thread; folders() may be read any time.
//
//   FakeFileManager files;
//   ASSERT_TRUE(files.isRegistered());
//   ... FileViewer::live().showFolder(folder) ...
//   QTRY_COMPARE(files.folders().size(), 1);
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>

class FakeFileManager : public QDBusVirtualObject {
 public:
  explicit FakeFileManager(QString connectionName = QStringLiteral("fake-file-manager"))
      : name_(std::move(connectionName)), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {
    registered_ = bus_.isConnected() && bus_.registerVirtualObject(path(), this) && bus_.registerService(service());
  }
  ~FakeFileManager() override {
    bus_.unregisterService(service());
    bus_.unregisterObject(path());
    QDBusConnection::disconnectFromBus(name_);
  }
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  bool isRegistered() const { return registered_; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "ShowFolders") return false;
    {
      QMutexLocker lock(&mutex_);
      shown_.append(message.arguments().value(0).toStringList());
      startupIds_.append(message.arguments().value(1).toString());
    }
    connection.send(message.createReply());
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  QStringList folders() const {
    QMutexLocker lock(&mutex_);
    return shown_;
  }
  QStringList startupIds() const {
    QMutexLocker lock(&mutex_);
    return startupIds_;
  }

 private:
  static QString service() { return QStringLiteral("org.freedesktop.FileManager1"); }
  static QString path() { return QStringLiteral("/org/freedesktop/FileManager1"); }

  QString name_;
  QDBusConnection bus_;
  bool registered_ = false;
  mutable QMutex mutex_;
  QStringList shown_;
  QStringList startupIds_;
};
