/*
 * Finds media players on the D-Bus session bus and pauses or resumes them. players() lists the bus
 * names, keeps those with the MPRIS prefix, resolves each to its unique name and reads its status;
 * the other calls then address a player by that unique name. Calls block until a reply or the
 * timeout, so a slow player holds up the calling thread.
 */
#include "Murla/Platform/Mpris/MprisPlayers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>


namespace {
const QString mprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

// Errors and timeouts come back as a message too, of a type other than ReplyMessage, which is why
// callers check the type before reading arguments.
QDBusMessage call(const QDBusConnection& connection, const QDBusMessage& message, std::chrono::milliseconds timeout) {
  return connection.call(message, QDBus::Block, static_cast<int>(timeout.count()));
}
}  // namespace

// "org.mpris.MediaPlayer2.demo" gives "demo"; a name without the prefix is returned whole.
std::string MprisPlayer::shortName() const {
  std::string prefix = mprisPrefix.toStdString();
  return busName.starts_with(prefix) ? busName.substr(prefix.size()) : busName;
}

MprisPlayers::MprisPlayers(std::chrono::milliseconds timeout) : timeout_(timeout) {}

// The timeout applies to each call, not to the whole search: one call for the list and two for
// each player, so three players can take up to seven timeouts.
std::vector<MprisPlayer> MprisPlayers::players() {
  QDBusConnection connection = bus();
  if (!connection.isConnected()) return {};
  QDBusMessage listNames = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  QDBusMessage names = call(connection, listNames, timeout_);
  if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) return {};

  std::vector<MprisPlayer> players;
  for (const QString& name : names.arguments().first().toStringList()) {
    if (!name.startsWith(mprisPrefix)) continue;
    QDBusMessage getOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    getOwner << name;
    QDBusMessage owner = call(connection, getOwner, timeout_);
    // A player may leave the bus between the two calls; it is skipped and the search goes on.
    if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().isEmpty()) continue;
    QString unique = owner.arguments().first().toString();

    // A unique name belongs to one connection and is not passed on, so a later pause() or play()
    // cannot reach another program that has since taken the same well-known name.
    MprisPlayer player{name.toStdString(), unique.toStdString(), {}};
    auto status = playbackStatus(player);
    if (!status) continue;
    player.playbackStatus = std::move(*status);
    players.push_back(std::move(player));
  }
  return players;
}

std::optional<std::string> MprisPlayers::playbackStatus(const MprisPlayer& player) {
  QDBusMessage getStatus = QDBusMessage::createMethodCall(QString::fromStdString(player.uniqueName), objectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
  getStatus << playerInterface << QStringLiteral("PlaybackStatus");
  QDBusMessage status = call(bus(), getStatus, timeout_);
  if (status.type() != QDBusMessage::ReplyMessage || status.arguments().isEmpty()) return std::nullopt;
  // Properties.Get wraps the value in a variant, which has to be unwrapped first. A reply without
  // one gives an empty string, not nullopt.
  return status.arguments().first().value<QDBusVariant>().variant().toString().toStdString();
}

// True means that the player answered the call, not that playback has stopped; playbackStatus()
// tells that.
bool MprisPlayers::pause(const MprisPlayer& player) {
  QDBusConnection connection = bus();
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromStdString(player.uniqueName), objectPath,
                                                        playerInterface, QStringLiteral("Pause"));
  return call(connection, message, timeout_).type() == QDBusMessage::ReplyMessage;
}

bool MprisPlayers::play(const MprisPlayer& player) {
  QDBusConnection connection = bus();
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromStdString(player.uniqueName), objectPath,
                                                        playerInterface, QStringLiteral("Play"));
  return call(connection, message, timeout_).type() == QDBusMessage::ReplyMessage;
}
