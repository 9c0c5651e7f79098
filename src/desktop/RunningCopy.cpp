// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/RunningCopy.h"

#include "desktop/Mpris.h"
#include "platform/ProgramIdentity.h"

#include <QCryptographicHash>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

namespace tallowick {

namespace {

// Long enough for a copy busy with a message box: its event loop still answers the bus.
constexpr int kRaiseTimeoutMs = 5000;
// A close saves the list, which may be long.
constexpr int kClosingWaitMs = 15000;
constexpr unsigned long kClosingPollMs = 50;

}  // namespace

QString RunningCopyName(const QString &settingsFile) {
  // The folder may be reached through a link: the file is the same.
  const QFileInfo file(settingsFile);
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  const QString path = (folder.isEmpty() ? file.absolutePath() : folder) + u'/' + file.fileName();
  const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  // A name element must not start with a digit.
  return kAppId + QStringLiteral(".Settings_") + QString::fromLatin1(digest);
}

QString SettingsFileOfThisProcess() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + kOrganizationName + u'/' +
         kDisplayName + QStringLiteral(".conf");
}

namespace {

bool IsGone(const QString &error) {
  return error == QDBusError::errorString(QDBusError::ServiceUnknown) ||
         error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// The bus answers a call that its receiver never answered with NoReply: when the receiver disconnected (a copy
// whose close had already left its event loop, on its way out) and when the wait ran out (a copy that hangs).
bool GotNoAnswer(const QString &error) { return error == QDBusError::errorString(QDBusError::NoReply); }

// Takes the name once its holder has let it go, within the wait for a close.
bool TakeNameWhenFree(QDBusConnection &bus, const QString &name) {
  QDeadlineTimer deadline(kClosingWaitMs);
  while (!deadline.hasExpired()) {
    if (bus.registerService(name)) return true;
    QThread::msleep(kClosingPollMs);
  }
  return false;
}

// The focus the desktop granted this start, for the copy that will show its window instead.
QVariantMap PlatformDataOfThisStart(const QString &startupId) {
  QVariantMap data;
  if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
    data.insert(QStringLiteral("activation-token"), token);
  if (!startupId.isEmpty()) data.insert(QStringLiteral("desktop-startup-id"), startupId);
  return data;
}

}  // namespace

ThisStart RaiseRunningCopy(const QString &startupId, const QString &settingsFile, QDBusConnection bus) {
  if (!bus.isConnected()) return ThisStart::First;
  const QString name = RunningCopyName(settingsFile);
  // Twice: the copy holding the name may end between our asking for it and our call.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (bus.registerService(name)) return ThisStart::First;
    QDBusMessage raise =
        QDBusMessage::createMethodCall(name, kMprisObjectPath, kRunningCopyInterface, QStringLiteral("Raise"));
    raise << PlatformDataOfThisStart(startupId);
    QDBusMessage reply = bus.call(raise, QDBus::Block, kRaiseTimeoutMs);
    if (reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod) ||
        reply.errorName() == QDBusError::errorString(QDBusError::UnknownInterface)) {
      // A copy from before the focus was handed over: the media controls' Raise.
      raise = QDBusMessage::createMethodCall(name, kMprisObjectPath, QStringLiteral("org.mpris.MediaPlayer2"),
                                             QStringLiteral("Raise"));
      reply = bus.call(raise, QDBus::Block, kRaiseTimeoutMs);
    }
    if (reply.type() == QDBusMessage::ReplyMessage) return ThisStart::Raised;
    // The copy is on its way out: this one starts once the name is free. A copy that hangs keeps it, and this
    // one ends rather than run beside it on the same settings.
    if (reply.errorName() == kRunningCopyClosingError || GotNoAnswer(reply.errorName()))
      return TakeNameWhenFree(bus, name) ? ThisStart::AfterAClose : ThisStart::Raised;
    if (!IsGone(reply.errorName()))
      // Held, but not answering yet: a copy still starting shows its window by itself.
      return ThisStart::Raised;
  }
  return ThisStart::First;
}

}  // namespace tallowick
