// SPDX-License-Identifier: GPL-3.0-or-later
// The session: our own connections to the portal, its requests and their answers, the session and its end.
#include "platform/hotkeys/PortalClient_p.h"

#include "platform/hotkeys/HotKeysLog_p.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QStringList>

namespace tallowick {

using namespace portal;

namespace {

bool KdeDesktop() {
  const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
  return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

// What a portal answers when it finds no desktop entry for the app id: the registry of 1.19 and later
// ("App info not found"), and from 1.21 CreateSession without an app id.
bool NoEntryError(const QDBusMessage &reply) {
  const QString message = reply.errorMessage();
  return message.contains(QLatin1String("App info not found"), Qt::CaseInsensitive) ||
         message.contains(QLatin1String("app id"), Qt::CaseInsensitive);
}

}  // namespace

void PortalHotKeys::Client::SetUp() {
  ++generation_;
  bindSent_ = false;
  bound_.clear();
  if (registered_) return CreateSession();
  phase_ = Phase::Registering;
  Reconnect();
  // Portals from 1.19 on take a host program's id from this call, and only as the first on the connection:
  // https://github.com/flatpak/xdg-desktop-portal/pull/1521
  const QDBusMessage request = QDBusMessage::createMethodCall(kService, kPath, kRegistry, QStringLiteral("Register"))
                               << appId_ << QVariantMap();
  Await(request, [this](const QDBusMessage &reply) {
    // Portals before 1.19 have no registry and find no id for a host program; they take it without one. With
    // no portal at all, CreateSession says so.
    static const QStringList kOlderPortal{QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                          QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                          QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")};
    registry_ = reply.type() == QDBusMessage::ReplyMessage;
    noDesktopEntry_ = !registry_ && NoEntryError(reply);
    if (!registry_ && !kOlderPortal.contains(reply.errorName()) && !registerErrorLogged_) {
      registerErrorLogged_ = true;
      Log(QStringLiteral("the portal did not register the application id: %1 (%2)")
              .arg(reply.errorMessage(), reply.errorName()));
    }
    registered_ = true;
    ReadVersion();
  });
}

void PortalHotKeys::Client::ReadVersion() {
  const QDBusMessage get =
      QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("Get"))
      << kGlobalShortcuts << QStringLiteral("version");
  Await(get, [this](const QDBusMessage &reply) {
    // A portal without the property is version 1.
    version_ = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt()
                   : 1;
    CreateSession();
  });
}

void PortalHotKeys::Client::CreateSession() {
  phase_ = Phase::Opening;
  const QString token = NextToken();
  // KDE Plasma 5.27 registers shortcuts from here only; newer portals drop the key:
  // https://github.com/hyprwm/xdg-desktop-portal-hyprland/pull/241 (its discussion)
  const QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("session_handle_token"), kSessionToken},
                            {QStringLiteral("shortcuts"), QVariant::fromValue(Shortcuts())}};
  SendRequest(QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("CreateSession"))
                  << options,
              token);
}

void PortalHotKeys::Client::OnSessionCreated(uint response, const QVariantMap &results) {
  if (response != 0)
    return GiveUp(QStringLiteral("the desktop gave no shortcuts session (response %1)").arg(response), true, true);
  const QVariant handle = results.value(QStringLiteral("session_handle"));
  // A string in the documented interface; some portals send an object path.
  session_ =
      handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
  if (session_.isEmpty()) return GiveUp(QStringLiteral("the portal named no session"), true, true);
  bus_.connect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
               SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  bus_.connect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(OnSessionClosed(QVariantMap)));
  // Always bind, also ids the desktop lists already: KDE Plasma 6.7.4 and later list ids bound in earlier
  // sessions but activate only those this session bound, and a bind of ids already bound raises no dialog on
  // KDE 6.4 and later, GNOME or Hyprland. The one exception is KDE Plasma 5.27 and 6.0, which open System
  // Settings at every bind: only they register shortcuts from CreateSession's options, and only a portal
  // without the host registry passes those options on (1.16 and before; the options were dropped in 1.17):
  // https://invent.kde.org/plasma/xdg-desktop-portal-kde/-/commit/2f9ae51e29b06b2bf64f7f863a3e0b0b1d28be05
  // https://github.com/flatpak/xdg-desktop-portal/pull/1521
  // So on a KDE session whose portal has no registry, a new session that lists every id already is taken as
  // 5.27's, and not bound again.
  if (registry_ || !KdeDesktop()) return Bind();
  List(Phase::Listing);
}

// The answer comes as a Response signal on a path made of our bus name and the token: listen there first.
void PortalHotKeys::Client::SendRequest(const QDBusMessage &call, const QString &token) {
  QString sender = bus_.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  Subscribe(path);
  Await(call, [this, path, member = call.member()](const QDBusMessage &reply) {
    // Answered already (its Response may come first) or given up: a later request may be waiting now.
    if (requestPath_ != path) return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
      Unsubscribe();
      // A portal that cannot list still binds.
      if (phase_ == Phase::Listing) return Bind();
      if (phase_ == Phase::Opening && (noDesktopEntry_ || NoEntryError(reply)))
        return NoDesktopEntry(QStringLiteral("%1 failed: %2").arg(member, reply.errorMessage()));
      return GiveUp(QStringLiteral("%1 failed: %2 (%3)").arg(member, reply.errorMessage(), reply.errorName()), true,
                    true);
    }
    // Portals before 0.9 chose the path themselves.
    const QString chosen =
        reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!chosen.isEmpty() && chosen != path) {
      Unsubscribe();
      Subscribe(chosen);
    }
  });
}

void PortalHotKeys::Client::Subscribe(const QString &path) {
  requestPath_ = path;
  bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this,
               SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
}

void PortalHotKeys::Client::Unsubscribe() {
  if (requestPath_.isEmpty()) return;
  bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                  SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
  requestPath_.clear();
}

void PortalHotKeys::Client::OnActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong,
                                        const QVariantMap &) {
  if (session.path() != session_ || session_.isEmpty()) return;
  for (const Wanted &wanted : wanted_) {
    if (wanted.id != shortcutId) continue;
    emit owner_.HotKeyPressed(wanted.atom);
    return;
  }
}

// Forgets the session without telling the portal, which has ended it already.
void PortalHotKeys::Client::DropSession() {
  ++generation_;
  Unsubscribe();
  if (session_.isEmpty()) return;
  bus_.disconnect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                  SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  bus_.disconnect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(OnSessionClosed(QVariantMap)));
  session_.clear();
}

void PortalHotKeys::Client::CloseSession() {
  const QString session = session_;
  DropSession();
  if (session.isEmpty() || !bus_.isConnected()) return;
  bus_.call(QDBusMessage::createMethodCall(kService, session, kSession, QStringLiteral("Close")), QDBus::NoBlock);
}

// A new connection, so a new unique name and a new session path; the old one goes with what it held.
void PortalHotKeys::Client::Reconnect() {
  const QString old = bus_.name();
  bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPortalConnectionName.arg(++connections_));
  if (old != kConnectionName) QDBusConnection::disconnectFromBus(old);
}

}  // namespace tallowick
