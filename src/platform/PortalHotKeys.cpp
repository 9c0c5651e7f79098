// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PortalHotKeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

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
// RequestName: fail instead of waiting in line behind the copy that holds the name.
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kAlreadyOwner = 4;

void Log(const QString &line) { qWarning().noquote() << "Global hot keys:" << line; }

}  // namespace

class PortalHotKeys::Client : public QObject {
  Q_OBJECT

 public:
  Client(PortalHotKeys &owner, std::vector<PortalShortcut> names, QString appId)
      : owner_(owner), names_(std::move(names)), appId_(std::move(appId)), bus_(QDBusConnection::sessionBus()) {
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
  }

  ~Client() override {
    if (session_.isEmpty() || !bus_.isConnected()) return;
    // The portal also closes it when our connection goes; this only says so sooner.
    bus_.call(QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")), QDBus::NoBlock);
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
    bindWanted_ = true;
    if (phase_ == Phase::Idle) {
      Start();
    } else if (phase_ == Phase::SessionOpen || phase_ == Phase::Bound) {
      ScheduleBind();
    }
  }

 private slots:
  void OnResponse(uint response, const QVariantMap &results) {
    Unsubscribe();
    const Phase phase = phase_;
    if (phase == Phase::Opening) {
      if (response != 0)
        return Off(QStringLiteral("the desktop gave no shortcuts session (response %1)").arg(response));
      const QVariant handle = results.value(QStringLiteral("session_handle"));
      // A string in the documented interface; some portals send an object path.
      session_ = handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                     : handle.toString();
      if (session_.isEmpty()) return Off(QStringLiteral("the portal named no session"));
      bus_.connect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                   SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
      bus_.connect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(OnSessionClosed(QVariantMap)));
      phase_ = Phase::SessionOpen;
      if (bindWanted_) Bind();
      return;
    }
    if (phase != Phase::Binding) return;
    if (response == 1) return Off(QStringLiteral("the user cancelled the binding"));
    if (response != 0) return Off(QStringLiteral("the desktop refused the binding (response %1)").arg(response));
    phase_ = Phase::Bound;
    ReportBound(results);
    if (bindWanted_) ScheduleBind();
  }

  void OnActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong, const QVariantMap &) {
    if (session.path() != session_ || phase_ == Phase::Off) return;
    for (const Wanted &wanted : wanted_) {
      if (wanted.id != shortcutId) continue;
      emit owner_.HotKeyPressed(wanted.atom);
      return;
    }
  }

  void OnSessionClosed(const QVariantMap &) {
    session_.clear();
    Off(QStringLiteral("the desktop closed the shortcuts session"));
  }

 private:
  enum class Phase { Idle, Starting, Opening, SessionOpen, Binding, Bound, Off };
  enum class Call { CreateSession, BindShortcuts };

  struct Wanted {
    QString id;
    std::uint32_t atom = 0;
    QString trigger;
    QString description;
  };

  // The first copy keeps the keys, as with X11 grabs: the application id as a bus name marks it.
  void Start() {
    phase_ = Phase::Starting;
    if (!bus_.isConnected()) return Off(QStringLiteral("no session bus"));
    const QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
        << appId_ << kDoNotQueue;
    Await(request, [this](const QDBusMessage &reply) {
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const uint result = reply.arguments().constFirst().toUInt();
        if (result != kPrimaryOwner && result != kAlreadyOwner)
          return Off(QStringLiteral("another copy of the program holds them"));
      }
      RegisterApplication();
    });
  }

  // Portals from 1.19 on take a host program's id from this call; older ones answer with an error, and a host
  // program's id is then empty, which they accept.
  void RegisterApplication() {
    const QDBusMessage request = QDBusMessage::createMethodCall(kService, kPath, kRegistry, QStringLiteral("Register"))
                                 << appId_ << QVariantMap();
    Await(request, [this](const QDBusMessage &) { CreateSession(); });
  }

  void CreateSession() {
    phase_ = Phase::Opening;
    const QString token = NextToken();
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), NextToken()}};
    SendRequest(QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("CreateSession"))
                    << options,
                token);
  }

  void ScheduleBind() {
    if (bindScheduled_) return;
    bindScheduled_ = true;
    // All five registrations come in one tick: one bind covers them.
    QTimer::singleShot(0, this, [this] {
      bindScheduled_ = false;
      if (bindWanted_ && (phase_ == Phase::SessionOpen || phase_ == Phase::Bound)) Bind();
    });
  }

  void Bind() {
    bindWanted_ = false;
    phase_ = Phase::Binding;
    QList<ShortcutEntry> shortcuts;
    for (const Wanted &wanted : wanted_)
      shortcuts.append({wanted.id,
                        {{QStringLiteral("description"), wanted.description},
                         {QStringLiteral("preferred_trigger"), wanted.trigger}}});
    const QString token = NextToken();
    SendRequest(QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("BindShortcuts"))
                    << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
                    << QVariantMap{{QStringLiteral("handle_token"), token}},
                token);
  }

  // The answer comes as a Response signal on a path made of our bus name and the token: listen there first.
  void SendRequest(const QDBusMessage &call, const QString &token) {
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    Subscribe(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    Await(call, [this, member = call.member()](const QDBusMessage &reply) {
      if (reply.type() != QDBusMessage::ReplyMessage) {
        Unsubscribe();
        return Off(QStringLiteral("%1 failed: %2 (%3)").arg(member, reply.errorMessage(), reply.errorName()));
      }
      // Portals before 0.9 chose the path themselves.
      const QString path =
          reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().value<QDBusObjectPath>().path();
      if (!path.isEmpty() && path != requestPath_) {
        Unsubscribe();
        Subscribe(path);
      }
    });
  }

  void Subscribe(const QString &path) {
    requestPath_ = path;
    bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
  }

  void Unsubscribe() {
    if (requestPath_.isEmpty()) return;
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(OnResponse(uint, QVariantMap)));
    requestPath_.clear();
  }

  template <class Then>
  void Await(const QDBusMessage &call, Then then) {
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then] {
      watcher->deleteLater();
      then(watcher->reply());
    });
  }

  void ReportBound(const QVariantMap &results) {
    QList<ShortcutEntry> bound;
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    if (list.userType() == qMetaTypeId<QDBusArgument>()) list.value<QDBusArgument>() >> bound;
    QStringList described;
    for (const ShortcutEntry &entry : bound) {
      const QString trigger = entry.options.value(QStringLiteral("trigger_description")).toString();
      described << QStringLiteral("%1 (%2)").arg(entry.id, trigger.isEmpty() ? QStringLiteral("no trigger") : trigger);
    }
    qInfo().noquote() << "Global hot keys: the desktop bound"
                      << (described.isEmpty() ? QStringLiteral("none") : described.join(QStringLiteral(", ")));
  }

  // No hot keys for the rest of the run, and no message: the program works without them.
  void Off(const QString &reason) {
    if (phase_ == Phase::Off) return;
    phase_ = Phase::Off;
    Log(QStringLiteral("none, %1").arg(reason));
  }

  QString NextToken() { return QStringLiteral("tallowick%1").arg(++tokens_); }

  PortalHotKeys &owner_;
  const std::vector<PortalShortcut> names_;
  const QString appId_;
  QDBusConnection bus_;
  Phase phase_ = Phase::Idle;
  std::vector<Wanted> wanted_;
  bool bindWanted_ = false;
  bool bindScheduled_ = false;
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

std::uint32_t PortalHotKeys::Atom(const QString &name) {
  // FNV-1a folded into the range of global atoms: the same name gives the same number in every copy.
  std::uint32_t hash = 2166136261u;
  for (const QChar c : name) {
    hash ^= c.unicode();
    hash *= 16777619u;
  }
  return 0xC000u + hash % 0x4000u;
}

bool PortalHotKeys::Register(std::uint32_t id, unsigned modifiers, char key) {
  client_->Add(id, modifiers, key);
  return true;
}

}  // namespace tallowick

#include "PortalHotKeys.moc"
