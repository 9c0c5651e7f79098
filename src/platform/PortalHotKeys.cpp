// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PortalHotKeys.h"
#include "platform/HotKeysLog_p.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace tallowick::portal {

// One entry of the portal's a(sa{sv}) shortcut lists.
struct ShortcutEntry {
  QString id;
  QVariantMap options;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ShortcutEntry &entry) {
  argument.beginStructure();
  argument << entry.id << entry.options;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ShortcutEntry &entry) {
  argument.beginStructure();
  argument >> entry.id >> entry.options;
  argument.endStructure();
  return argument;
}

}  // namespace tallowick::portal

Q_DECLARE_METATYPE(tallowick::portal::ShortcutEntry)

namespace tallowick {

namespace {

using portal::ShortcutEntry;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
// Fixed, not counted: KDE names the desktop's record of our shortcuts after the app id and this token, so a
// changing token would leave a new record behind at every start.
const QString kSessionToken = QStringLiteral("tallowick");
// Holds the app id as a bus name for as long as the program runs, and watches the portal.
const QString kConnectionName = QStringLiteral("tallowick-global-shortcuts");
// Our own connection to the portal, a fresh one after every restart of the portal: the portal ties the app id to
// the connection that registered it first (and Qt's platform theme may have asked it something on the shared
// one), and the session's path is made of the connection's name, which a backend may still hold from before.
const QString kPortalConnectionName = QStringLiteral("tallowick-global-shortcuts-%1");
// RequestName: fail instead of waiting in line behind the copy that holds the name.
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kAlreadyOwner = 4;
constexpr uint kCancelled = 1;

void Log(const QString &line) { qCWarning(lcHotKeys).noquote() << "Global hot keys:" << line; }

QList<ShortcutEntry> ShortcutsOf(const QVariantMap &results) {
  QList<ShortcutEntry> shortcuts;
  const QVariant list = results.value(QStringLiteral("shortcuts"));
  if (list.userType() == qMetaTypeId<QDBusArgument>()) list.value<QDBusArgument>() >> shortcuts;
  return shortcuts;
}

}  // namespace

class PortalHotKeys::Client : public QObject {
  Q_OBJECT

 public:
  Client(PortalHotKeys &owner, std::vector<PortalShortcut> names, QString appId)
      : owner_(owner),
        names_(std::move(names)),
        appId_(std::move(appId)),
        marker_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)),
        bus_(marker_) {
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
  }

  ~Client() override {
    CloseSession();
    const QString portalConnection = bus_.name();
    bus_ = marker_;
    if (portalConnection != kConnectionName) QDBusConnection::disconnectFromBus(portalConnection);
    QDBusConnection::disconnectFromBus(kConnectionName);
  }

  void Add(std::uint32_t atom, unsigned modifiers, char key) {
    Wanted wanted{QString(), atom, Trigger(modifiers, key), QString()};
    for (const PortalShortcut &name : names_) {
      if (name.modifiers != modifiers || name.key != key) continue;
      wanted.id = name.id;
      wanted.description = name.description;
    }
    if (wanted.id.isEmpty()) {
      wanted.id = wanted.trigger.toLower().replace(QLatin1Char('+'), QLatin1Char('-'));
      wanted.description = wanted.trigger;
    }
    std::erase_if(wanted_, [&](const Wanted &w) { return w.atom == atom || w.id == wanted.id; });
    wanted_.push_back(wanted);
    if (phase_ == Phase::Idle) {
      phase_ = Phase::Starting;
      // All registrations come in one tick, and the session must be created with every one of them.
      QTimer::singleShot(0, this, &Client::Start);
    } else if (phase_ == Phase::Bound && !bindSent_ && !AllListed(bound_)) {
      Bind();
    }
  }

 private slots:
  // Qt may hand over a request's Response before the reply to the call that made it, and a Response queued
  // before an unsubscribe still arrives: only the current request's answer counts.
  void OnResponse(uint response, const QVariantMap &results, const QDBusMessage &message) {
    if (requestPath_.isEmpty() || message.path() != requestPath_) return;
    Unsubscribe();
    switch (phase_) {
      case Phase::Opening:
        return OnSessionCreated(response, results);
      case Phase::Listing:
        return OnListed(response, results);
      case Phase::Binding:
        return OnBound(response, results);
      case Phase::Confirming:
        return OnConfirmed(response, results);
      default:
        return;
    }
  }

  void OnActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong, const QVariantMap &) {
    if (session.path() != session_ || session_.isEmpty()) return;
    for (const Wanted &wanted : wanted_) {
      if (wanted.id != shortcutId) continue;
      emit owner_.HotKeyPressed(wanted.atom);
      return;
    }
  }

  void OnSessionClosed(const QVariantMap &) {
    // The desktop ended it (a reset, a restart of its side): ask again, quietly.
    DropSession();
    if (phase_ != Phase::Off) SetUp();
  }

  void OnPortalOwnerChanged(const QString &, const QString &oldOwner, const QString &newOwner) {
    // Start sets up once it knows this copy may hold the keys.
    if (phase_ == Phase::Idle || phase_ == Phase::Starting) return;
    // Our own call started it: that call is answered by the new owner.
    if (oldOwner.isEmpty() && (phase_ == Phase::Registering || phase_ == Phase::Opening)) return;
    // A restarted portal knows neither our app id nor our session.
    DropSession();
    registered_ = false;
    if (phase_ == Phase::Off && !retryOnReturn_) return;
    if (newOwner.isEmpty()) {
      phase_ = Phase::Waiting;
      return;
    }
    SetUp();
  }

 private:
  enum class Phase { Idle, Starting, Waiting, Registering, Opening, Listing, Binding, Confirming, Bound, Off };

  struct Wanted {
    QString id;
    std::uint32_t atom = 0;
    QString trigger;
    QString description;
  };

  // The first copy keeps the keys, as with X11 grabs: the application id as a bus name marks it.
  void Start() {
    if (!marker_.isConnected()) return GiveUp(QStringLiteral("no session bus"), false, true);
    auto *watcher = new QDBusServiceWatcher(kService, marker_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &Client::OnPortalOwnerChanged);
    const QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
        << appId_ << kDoNotQueue;
    Await(
        request,
        [this](const QDBusMessage &reply) {
          if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const uint result = reply.arguments().constFirst().toUInt();
            if (result != kPrimaryOwner && result != kAlreadyOwner)
              return GiveUp(QStringLiteral("another copy of the program holds them"), false, false);
          }
          SetUp();
        },
        marker_);
  }

  void SetUp() {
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
      if (!registry_ && !kOlderPortal.contains(reply.errorName()) && !registerErrorLogged_) {
        registerErrorLogged_ = true;
        Log(QStringLiteral("the portal did not register the application id: %1 (%2)")
                .arg(reply.errorMessage(), reply.errorName()));
      }
      registered_ = true;
      CreateSession();
    });
  }

  QList<ShortcutEntry> Shortcuts() const {
    QList<ShortcutEntry> shortcuts;
    for (const Wanted &wanted : wanted_)
      shortcuts.append({wanted.id,
                        {{QStringLiteral("description"), wanted.description},
                         {QStringLiteral("preferred_trigger"), wanted.trigger}}});
    return shortcuts;
  }

  void CreateSession() {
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

  void OnSessionCreated(uint response, const QVariantMap &results) {
    if (response != 0)
      return GiveUp(QStringLiteral("the desktop gave no shortcuts session (response %1)").arg(response), true, true);
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // A string in the documented interface; some portals send an object path.
    session_ = handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                   : handle.toString();
    if (session_.isEmpty()) return GiveUp(QStringLiteral("the portal named no session"), true, true);
    bus_.connect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                 SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus_.connect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(OnSessionClosed(QVariantMap)));
    // A portal with the registry drops CreateSession's shortcuts, and desktops behind it list shortcuts of
    // earlier sessions that only a bind in this one makes active. Before it, the desktop registered them from
    // the options (KDE Plasma 5.27, which opens its settings at every bind): ask what the session holds first.
    // https://invent.kde.org/plasma/xdg-desktop-portal-kde/-/commit/2f9ae51e29b06b2bf64f7f863a3e0b0b1d28be05
    if (registry_) return Bind();
    List(Phase::Listing);
  }

  void List(Phase phase) {
    phase_ = phase;
    const QString token = NextToken();
    SendRequest(QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("ListShortcuts"))
                    << QVariant::fromValue(QDBusObjectPath(session_))
                    << QVariantMap{{QStringLiteral("handle_token"), token}},
                token);
  }

  void OnListed(uint response, const QVariantMap &results) {
    const QList<ShortcutEntry> listed = response == 0 ? ShortcutsOf(results) : QList<ShortcutEntry>();
    if (AllListed(listed)) return Bound(listed);
    Bind();
  }

  void Bind() {
    // GNOME refuses a second bind in one session.
    bindSent_ = true;
    phase_ = Phase::Binding;
    const QString token = NextToken();
    SendRequest(QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("BindShortcuts"))
                    << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(Shortcuts()) << QString()
                    << QVariantMap{{QStringLiteral("handle_token"), token}},
                token);
  }

  void OnBound(uint response, const QVariantMap &results) {
    const QList<ShortcutEntry> bound = ShortcutsOf(results);
    // GNOME 48.0 answers a successful bind with a meaningless code; what it bound is in the results:
    // https://github.com/bilelmoussaoui/ashpd/issues/302
    if (AllListed(bound)) return Bound(bound);
    if (response == kCancelled) return GiveUp(QStringLiteral("the user cancelled the binding"), false, false);
    if (response != 0)
      return GiveUp(QStringLiteral("the desktop refused the binding (response %1)").arg(response), false, true);
    // KDE Plasma 6.4 answers an accepted bind with no list, where the interface asks for what was bound
    // (https://github.com/flatpak/xdg-desktop-portal/pull/1462): the session knows what it holds.
    if (bound.isEmpty()) return List(Phase::Confirming);
    Bound(bound);
  }

  void OnConfirmed(uint response, const QVariantMap &results) {
    const QList<ShortcutEntry> listed = response == 0 ? ShortcutsOf(results) : QList<ShortcutEntry>();
    if (listed.isEmpty()) return GiveUp(QStringLiteral("the desktop bound none"), false, true);
    Bound(listed);
  }

  void Bound(const QList<ShortcutEntry> &bound) {
    phase_ = Phase::Bound;
    bound_ = bound;
    QStringList described;
    for (const ShortcutEntry &entry : bound) {
      const QString trigger = entry.options.value(QStringLiteral("trigger_description")).toString();
      described << QStringLiteral("%1 (%2)").arg(entry.id, trigger.isEmpty() ? QStringLiteral("no trigger") : trigger);
    }
    qCInfo(lcHotKeys).noquote() << "Global hot keys: the desktop bound" << described.join(QStringLiteral(", "));
    // Hyprland takes the ids but leaves the keys to its own configuration.
    const bool untriggered = std::all_of(bound.begin(), bound.end(), [](const ShortcutEntry &e) {
      return e.options.value(QStringLiteral("trigger_description")).toString().isEmpty();
    });
    if (!untriggered) return;
    QStringList ids;
    for (const ShortcutEntry &entry : bound) ids << entry.id;
    Log(QStringLiteral("the desktop gave none of them a key; bind %1 of the application %2 in its settings")
            .arg(ids.join(QStringLiteral(", ")), appId_));
    Notice(ids);
  }

  bool AllListed(const QList<ShortcutEntry> &listed) const {
    if (wanted_.empty()) return false;
    for (const Wanted &wanted : wanted_)
      if (std::none_of(listed.begin(), listed.end(), [&](const ShortcutEntry &e) { return e.id == wanted.id; }))
        return false;
    return true;
  }

  // The answer comes as a Response signal on a path made of our bus name and the token: listen there first.
  void SendRequest(const QDBusMessage &call, const QString &token) {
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

  void Subscribe(const QString &path) {
    requestPath_ = path;
    bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                 SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
  }

  void Unsubscribe() {
    if (requestPath_.isEmpty()) return;
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    requestPath_.clear();
  }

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

  // Forgets the session without telling the portal, which has ended it already.
  void DropSession() {
    ++generation_;
    Unsubscribe();
    if (session_.isEmpty()) return;
    bus_.disconnect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                    SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus_.disconnect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(OnSessionClosed(QVariantMap)));
    session_.clear();
  }

  void CloseSession() {
    const QString session = session_;
    DropSession();
    if (session.isEmpty() || !bus_.isConnected()) return;
    bus_.call(QDBusMessage::createMethodCall(kService, session, kSession, QStringLiteral("Close")), QDBus::NoBlock);
  }

  // No hot keys: the program works without them. The session goes too, or the desktop would keep the keys
  // from every other program. retry: the portal failed rather than the desktop or the user saying no, so a
  // portal that comes back gets another chance. tell: the user learns it once, unless they said no themselves
  // or the keys are with another copy.
  void GiveUp(const QString &reason, bool retry, bool tell) {
    CloseSession();
    retryOnReturn_ = retry;
    if (phase_ == Phase::Off) return;
    phase_ = Phase::Off;
    Log(QStringLiteral("none, %1").arg(reason));
    if (tell) Notice({});
  }

  void Notice(const QStringList &untriggered) {
    if (noticed_) return;
    noticed_ = true;
    emit owner_.Unavailable(untriggered);
  }

  // A new connection, so a new unique name and a new session path; the old one goes with what it held.
  void Reconnect() {
    const QString old = bus_.name();
    bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPortalConnectionName.arg(++connections_));
    if (old != kConnectionName) QDBusConnection::disconnectFromBus(old);
  }

  QString NextToken() { return QStringLiteral("tallowick%1").arg(++tokens_); }

  PortalHotKeys &owner_;
  const std::vector<PortalShortcut> names_;
  const QString appId_;
  QDBusConnection marker_;
  QDBusConnection bus_;
  unsigned connections_ = 0;
  Phase phase_ = Phase::Idle;
  std::vector<Wanted> wanted_;
  QList<ShortcutEntry> bound_;
  bool bindSent_ = false;
  bool registered_ = false;
  // The portal has the host registry (1.19 and later).
  bool registry_ = false;
  bool noticed_ = false;
  bool retryOnReturn_ = false;
  // Once a run: an older portal answers every setup the same way.
  bool registerErrorLogged_ = false;
  unsigned generation_ = 0;
  QString requestPath_;
  QString session_;
  unsigned tokens_ = 0;
};

PortalHotKeys::PortalHotKeys(std::vector<PortalShortcut> names, QString appId)
    : client_(std::make_unique<Client>(*this, std::move(names), std::move(appId))) {}

PortalHotKeys::~PortalHotKeys() = default;

bool PortalHotKeys::WaylandSession() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

QString PortalHotKeys::Trigger(unsigned modifiers, char key) {
  // MOD_ALT and MOD_WIN beside Control and Shift, as the interface takes them.
  constexpr unsigned kModAlt = 1;
  constexpr unsigned kModWin = 8;
  QStringList parts;
  if (modifiers & kModControl) parts << QStringLiteral("CTRL");
  if (modifiers & kModAlt) parts << QStringLiteral("ALT");
  if (modifiers & kModShift) parts << QStringLiteral("SHIFT");
  if (modifiers & kModWin) parts << QStringLiteral("LOGO");
  parts << QString(QChar::fromLatin1(key)).toLower();
  return parts.join(QLatin1Char('+'));
}

bool PortalHotKeys::Available() { return true; }

std::uint32_t PortalHotKeys::Atom(const QString &name) { return StableAtom(name); }

bool PortalHotKeys::Register(std::uint32_t id, unsigned modifiers, char key) {
  client_->Add(id, modifiers, key);
  return true;
}

}  // namespace tallowick

#include "PortalHotKeys.moc"
