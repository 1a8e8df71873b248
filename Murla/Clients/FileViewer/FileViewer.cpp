/*
 * Opens a folder in the desktop's file manager by trying two routes in turn. The D-Bus call comes
 * first and reports success as a bool; when it returns false, the same URI goes to xdg-open as a
 * detached process.
 */
#include "Murla/Clients/FileViewer/FileViewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {

// Bounds how long the blocking D-Bus call can hold up the caller: 2'000 ms is 2 seconds.
constexpr int dbusTimeoutMs = 2'000;

bool showOverSessionBus(const QString& uri) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowFolders");
  call << QStringList{uri} << QString();
  // Waits for the reply, because only an error reply or a timeout tells the caller to fall back.
  const QDBusMessage reply = bus.call(call, QDBus::Block, dbusTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    MurlaLog::app().info("File manager over D-Bus unavailable: %{public}s", reply.errorMessage().toStdString());
    return false;
  }
  return true;
}

}  // namespace

FileViewer FileViewer::live() {
  FileViewer viewer;
  viewer.showFolder = [](std::filesystem::path folder) {
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded);
    if (showOverSessionBus(uri)) return;
    if (!QProcess::startDetached("xdg-open", {uri})) {
      MurlaLog::app().error("Could not open %{public}s in the file manager", folder.string());
    }
  };
  return viewer;
}
