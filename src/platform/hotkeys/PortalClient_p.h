// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The portal's client, one class whose jobs live in a file each: the session (PortalSession.cpp), the binding
// (PortalBinding.cpp), the recovery (PortalRecovery.cpp) and the telling (PortalTelling.cpp).
#include "platform/hotkeys/PortalHotKeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tallowick::portal {

// One entry of the portal's a(sa{sv}) shortcut lists.
struct ShortcutEntry {
  QString id;
  QVariantMap options;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ShortcutEntry &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, ShortcutEntry &entry);

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
inline const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
inline const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
// Fixed, not counted: KDE names the desktop's record of our shortcuts after the app id and this token, so a
// changing token would leave a new record behind at every start.
inline const QString kSessionToken = QStringLiteral("tallowick");
// Holds the app id as a bus name for as long as the program runs, and watches the portal.
inline const QString kConnectionName = QStringLiteral("tallowick-global-shortcuts");
// Our own connection to the portal, a fresh one after every restart of the portal: the portal ties the app id to
// the connection that registered it first (and Qt's platform theme may have asked it something on the shared
// one), and the session's path is made of the connection's name, which a backend may still hold from before.
inline const QString kPortalConnectionName = QStringLiteral("tallowick-global-shortcuts-%1");
// RequestName: fail instead of waiting in line behind the copy that holds the name.
inline constexpr unsigned kDoNotQueue = 4;
inline constexpr unsigned kPrimaryOwner = 1;
inline constexpr unsigned kAlreadyOwner = 4;
inline constexpr uint kCancelled = 1;

void Log(const QString &line);
QList<ShortcutEntry> ShortcutsOf(const QVariantMap &results);

}  // namespace tallowick::portal

Q_DECLARE_METATYPE(tallowick::portal::ShortcutEntry)

namespace tallowick {

class PortalHotKeys::Client : public QObject {
  Q_OBJECT

 public:
  Client(PortalHotKeys &owner, std::vector<PortalShortcut> names, QString appId);
  ~Client() override;

  void Add(std::uint32_t atom, unsigned modifiers, char key);
  bool CanConfigure() const { return version_ >= 2 && phase_ == Phase::Bound && !session_.isEmpty(); }
  void Configure();

 private slots:
  // Qt may hand over a request's Response before the reply to the call that made it, and a Response queued
  // before an unsubscribe still arrives: only the current request's answer counts.
  void OnResponse(uint response, const QVariantMap &results, const QDBusMessage &message);
  void OnActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong, const QVariantMap &);
  void OnSessionClosed(const QVariantMap &);
  void OnPortalOwnerChanged(const QString &, const QString &oldOwner, const QString &newOwner);
  void OnBackendOwnerChanged(const QString &backend, const QString &oldOwner, const QString &newOwner);

 private:
  enum class Phase { Idle, Starting, Waiting, Registering, Opening, Listing, Binding, Confirming, Bound, Off };

  struct Wanted {
    QString id;
    std::uint32_t atom = 0;
    QString trigger;
    QString description;
  };

  // Recovery.
  void Start();
  // Session.
  void SetUp();
  void CreateSession();
  void ReadVersion();
  void OnSessionCreated(uint response, const QVariantMap &results);
  void SendRequest(const QDBusMessage &call, const QString &token);
  void Subscribe(const QString &path);
  void Unsubscribe();
  void DropSession();
  void CloseSession();
  void Reconnect();
  QString NextToken() { return QStringLiteral("tallowick%1").arg(++tokens_); }
  // Binding.
  QList<portal::ShortcutEntry> Shortcuts() const;
  void List(Phase phase);
  void OnListed(uint response, const QVariantMap &results);
  void Bind();
  void OnBound(uint response, const QVariantMap &results);
  void OnConfirmed(uint response, const QVariantMap &results);
  void Bound(const QList<portal::ShortcutEntry> &bound);
  bool AllListed(const QList<portal::ShortcutEntry> &listed) const;
  // Telling.
  void GiveUp(const QString &reason, bool retry, bool tell);
  // The desktop gives keys only to an application it finds a desktop entry for.
  void NoDesktopEntry(const QString &reason);
  // The lines of Hyprland's configuration that bind the wanted ids to their preferred triggers.
  QStringList ConfigurationLines() const;
  void Notice(const QStringList &untriggered);

  // An answer to a call made before the portal went away or the session was set up again is stale.
  template <class Then>
  void Await(const QDBusMessage &call, Then then) {
    Await(call, then, bus_);
  }

  template <class Then>
  void Await(const QDBusMessage &call, Then then, QDBusConnection &bus) {
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, then, generation = generation_] {
      watcher->deleteLater();
      if (generation == generation_) then(watcher->reply());
    });
  }

  PortalHotKeys &owner_;
  const std::vector<PortalShortcut> names_;
  const QString appId_;
  QDBusConnection marker_;
  QDBusConnection bus_;
  unsigned connections_ = 0;
  Phase phase_ = Phase::Idle;
  std::vector<Wanted> wanted_;
  QList<portal::ShortcutEntry> bound_;
  bool bindSent_ = false;
  bool registered_ = false;
  // The portal has the host registry (1.19 and later) and took the app id.
  bool registry_ = false;
  // The registry found no desktop entry for the app id.
  bool noDesktopEntry_ = false;
  // The version of the portal's GlobalShortcuts interface; ConfigureShortcuts came with 2.
  uint version_ = 1;
  bool noticed_ = false;
  bool retryOnReturn_ = false;
  // Once a run: an older portal answers every setup the same way.
  bool registerErrorLogged_ = false;
  unsigned generation_ = 0;
  QString requestPath_;
  QString session_;
  unsigned tokens_ = 0;
};

}  // namespace tallowick
