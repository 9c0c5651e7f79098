// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hotkeys/KGlobalAccelHotKeys.h"
#include "platform/hotkeys/HotKeysLog_p.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QKeySequence>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tallowick {

namespace {

const QString kService = QStringLiteral("org.kde.kglobalaccel");
const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
// Our own connection: its bus name marks the copy that holds the keys, and goes when the object does.
const QString kConnectionName = QStringLiteral("tallowick-kglobalaccel");
const char kNoKGlobalAccel[] = "TALLOWICK_TEST_NO_KGLOBALACCEL";
// setShortcut's flags: SetPresent makes the action live; without NoAutoloading the service keeps a key the user
// chose in System Settings and returns that one. IsDefault sets the key that "Defaults" goes back to.
constexpr uint kSetPresent = 2;
constexpr uint kIsDefault = 8;
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kAlreadyOwner = 4;
// The service answers at once; a hung one must not hold up the program's end.
constexpr int kCloseTimeoutMs = 1000;
// How long a KDE session's program waits for the service to come before another route takes the keys.
constexpr int kServiceWaitMs = 5000;

void Log(const QString &line) { qCWarning(lcHotKeys).noquote() << "Global hot keys:" << line; }

}  // namespace

class KGlobalAccelHotKeys::Client : public QObject {
  Q_OBJECT

 public:
  Client(KGlobalAccelHotKeys &owner, std::vector<PortalShortcut> names, QString appId, QString displayName)
      : owner_(owner),
        names_(std::move(names)),
        appId_(std::move(appId)),
        displayName_(std::move(displayName)),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {}

  ~Client() override {
    Release();
    QDBusConnection::disconnectFromBus(kConnectionName);
  }

  // Inactive actions give their keys back to the desktop until the next start makes them present again.
  void Release() {
    if (phase_ != Phase::Held || !bus_.isConnected()) return;
    phase_ = Phase::Off;
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
      QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("setInactive"))
                          << ActionId(wanted_[i]);
      // A service that has gone holds no keys: starting one now would only hold up the end.
      call.setAutoStartService(false);
      // The service handles one connection's calls in order: the last answer covers them all.
      if (i + 1 < wanted_.size())
        bus_.call(call, QDBus::NoBlock);
      else
        bus_.call(call, QDBus::Block, kCloseTimeoutMs);
    }
  }

  void Add(std::uint32_t atom, unsigned modifiers, char key) {
    Wanted wanted{QString(), QString(), atom, QtKeyCode(modifiers, key)};
    for (const PortalShortcut &name : names_) {
      if (name.modifiers != modifiers || name.key != key) continue;
      wanted.id = name.id;
      wanted.description = name.description;
    }
    if (wanted.id.isEmpty()) {
      wanted.description = QKeySequence(wanted.code).toString(QKeySequence::PortableText);
      wanted.id = wanted.description.toLower().replace(QLatin1Char('+'), QLatin1Char('-'));
    }
    std::erase_if(wanted_, [&](const Wanted &w) { return w.atom == atom || w.id == wanted.id; });
    wanted_.push_back(wanted);
    if (phase_ == Phase::Idle) {
      phase_ = Phase::Starting;
      // All registrations come in one tick: register them together.
      QTimer::singleShot(0, this, &Client::Start);
    } else if (phase_ == Phase::Held || phase_ == Phase::Registering) {
      RegisterAll();
    }
  }

 private slots:
  void OnPressed(const QString &component, const QString &action, qlonglong) {
    if (component != appId_) return;
    for (const Wanted &wanted : wanted_) {
      if (wanted.id != action) continue;
      emit owner_.HotKeyPressed(wanted.atom);
      return;
    }
  }

  void OnServiceOwnerChanged(const QString &, const QString &, const QString &newOwner) {
    // The service restarted (KWin or kglobalaccel itself): it knows the keys from its file but not that we are
    // here again.
    ++generation_;
    if (phase_ == Phase::Off) return;
    serviceSeen_ = true;
    if (newOwner.isEmpty()) {
      phase_ = Phase::Waiting;
      return;
    }
    RegisterAll();
  }

 private:
  enum class Phase { Idle, Starting, Waiting, Registering, Held, Off };

  struct Wanted {
    QString id;
    QString description;
    std::uint32_t atom = 0;
    int code = 0;
  };

  QStringList ActionId(const Wanted &wanted) const { return {appId_, wanted.id, displayName_, wanted.description}; }

  // The first copy keeps the keys, as with X11 grabs: the service would tell every copy of each press.
  void Start() {
    if (!bus_.isConnected()) return Fail(QStringLiteral("no session bus"));
    const QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
        << appId_ << kDoNotQueue;
    Await(request, [this](const QDBusMessage &reply) {
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const uint result = reply.arguments().constFirst().toUInt();
        if (result != kPrimaryOwner && result != kAlreadyOwner) {
          phase_ = Phase::Off;
          return Log(QStringLiteral("none, another copy of the program holds them"));
        }
      }
      auto *watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
      connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &Client::OnServiceOwnerChanged);
      const QDBusConnectionInterface *const daemon = bus_.interface();
      if (daemon->isServiceRegistered(kService) || daemon->activatableServiceNames().value().contains(kService))
        return RegisterAll();
      // Plasma 6 on X11 has no activation file for the service, and a program started with the session may come
      // first: the watcher registers the keys when it comes. The window is up already and works meanwhile.
      phase_ = Phase::Waiting;
      QTimer::singleShot(kServiceWaitMs, this, [this] {
        if (phase_ != Phase::Waiting || serviceSeen_) return;
        phase_ = Phase::Off;
        Log(QStringLiteral("KDE's shortcut service did not come within %1 s").arg(kServiceWaitMs / 1000));
        // Another route may hold the keys instead; if none does, the user hears of it.
        emit owner_.Abandoned();
        Notice();
      });
    });
  }

  void RegisterAll() {
    ++generation_;
    phase_ = Phase::Registering;
    failed_ = false;
    answers_ = 0;
    lookups_ = 0;
    componentKnown_ = false;
    held_.clear();
    heldKeys_.clear();
    refused_.clear();
    for (const Wanted &wanted : wanted_) {
      const QStringList actionId = ActionId(wanted);
      const QList<int> keys{wanted.code};
      Await(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("doRegister")) << actionId,
            [this](const QDBusMessage &reply) {
              if (reply.type() != QDBusMessage::ReplyMessage)
                Fail(QStringLiteral("KDE's shortcut service did not take them: %1 (%2)")
                         .arg(reply.errorMessage(), reply.errorName()));
            });
      bus_.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("setShortcut"))
                    << actionId << QVariant::fromValue(keys) << kIsDefault,
                QDBus::NoBlock);
      Await(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("setShortcut"))
                << actionId << QVariant::fromValue(keys) << kSetPresent,
            [this, wanted](const QDBusMessage &reply) { OnKeys(wanted, reply); });
    }
    Await(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("getComponent")) << appId_,
          [this](const QDBusMessage &reply) {
            const QString path = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                     ? reply.arguments().constFirst().value<QDBusObjectPath>().path()
                                     : QString();
            if (path.isEmpty())
              return Fail(QStringLiteral("KDE's shortcut service named no component: %1").arg(reply.errorMessage()));
            Listen(path);
            componentKnown_ = true;
            Report();
          });
  }

  // keys: what the service holds for the action now, the user's choice if there is one. None: the user cleared
  // the key, or another component held it when the action came and the service saved it keyless for good.
  void OnKeys(const Wanted &wanted, const QDBusMessage &reply) {
    ++answers_;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    const QList<int> keys = qdbus_cast<QList<int>>(reply.arguments().constFirst());
    QStringList texts;
    for (const int key : keys)
      if (key != 0) texts << QKeySequence(key).toString(QKeySequence::PortableText);
    if (!texts.isEmpty()) {
      held_ << QStringLiteral("%1 (%2)").arg(wanted.id, texts.join(QStringLiteral(", ")));
      heldKeys_ << texts;
      return;
    }
    LookUpHolder(wanted);
  }

  // Who holds the default key: another component is named, nobody means the user cleared it.
  void LookUpHolder(const Wanted &wanted) {
    ++lookups_;
    QDBusArgument key;
    key.beginStructure();
    key << QList<int>{wanted.code, 0, 0, 0};
    key.endStructure();
    QDBusArgument equal;
    equal.beginStructure();
    equal << 0;
    equal.endStructure();
    Await(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("globalShortcutsByKey"))
              << QVariant::fromValue(key) << QVariant::fromValue(equal),
          [this, wanted](const QDBusMessage &reply) {
            --lookups_;
            const QString holder = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                       ? OtherHolder(reply.arguments().constFirst().value<QDBusArgument>())
                                       : QString();
            if (!holder.isEmpty())
              refused_ << QStringLiteral("%1 (%2)").arg(QKeySequence(wanted.code).toString(QKeySequence::PortableText),
                                                        holder);
            Report();
          });
  }

  // infos: a(ssssssaiai), KGlobalShortcutInfo: action, its name, component, its name, context, its name, keys,
  // default keys.
  QString OtherHolder(const QDBusArgument &infos) const {
    QString holder;
    infos.beginArray();
    while (!infos.atEnd()) {
      QString action, actionName, component, componentName, context, contextName;
      QList<int> keys, defaults;
      infos.beginStructure();
      infos >> action >> actionName >> component >> componentName >> context >> contextName >> keys >> defaults;
      infos.endStructure();
      if (component != appId_ && holder.isEmpty()) holder = componentName.isEmpty() ? component : componentName;
    }
    infos.endArray();
    return holder;
  }

  // The component's path comes after every key's answer: one connection's calls are answered in order.
  void Report() {
    if (failed_ || answers_ < wanted_.size() || !componentKnown_ || lookups_ > 0) return;
    phase_ = Phase::Held;
    if (held_.isEmpty())
      Log(QStringLiteral("none, KDE's shortcut service holds no key for them (System Settings, Shortcuts)"));
    else
      qCInfo(lcHotKeys).noquote() << "Global hot keys: KDE's shortcut service holds"
                                  << held_.join(QStringLiteral(", "));
    if (!refused_.isEmpty())
      Log(QStringLiteral("held by other components: %1").arg(refused_.join(QStringLiteral(", "))));
    emit owner_.Told({HotKeyNotice::Kind::Taken, QStringLiteral("kde"), heldKeys_, refused_});
  }

  // No keys for this setup; a service that comes (back) later gets them again.
  void Fail(const QString &reason) {
    if (failed_) return;
    failed_ = true;
    phase_ = Phase::Waiting;
    Log(QStringLiteral("none, %1").arg(reason));
    Notice();
  }

  void Notice() {
    if (noticed_) return;
    noticed_ = true;
    emit owner_.Unavailable({});
  }

  // Kept across restarts of the service: Qt follows the name to its new owner, so no press is missed while the
  // keys are registered again.
  void Listen(const QString &path) {
    if (path == componentPath_) return;
    if (!componentPath_.isEmpty())
      bus_.disconnect(kService, componentPath_, kComponentInterface, QStringLiteral("globalShortcutPressed"), this,
                      SLOT(OnPressed(QString, QString, qlonglong)));
    componentPath_ = path;
    bus_.connect(kService, componentPath_, kComponentInterface, QStringLiteral("globalShortcutPressed"), this,
                 SLOT(OnPressed(QString, QString, qlonglong)));
  }

  // An answer to a call made before the service went away or the keys were registered again is stale.
  template <class Then>
  void Await(const QDBusMessage &call, Then then) {
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, then, generation = generation_] {
      watcher->deleteLater();
      if (generation == generation_) then(watcher->reply());
    });
  }

  KGlobalAccelHotKeys &owner_;
  const std::vector<PortalShortcut> names_;
  const QString appId_;
  const QString displayName_;
  QDBusConnection bus_;
  Phase phase_ = Phase::Idle;
  std::vector<Wanted> wanted_;
  QStringList held_;
  QStringList heldKeys_;
  QStringList refused_;
  std::size_t answers_ = 0;
  int lookups_ = 0;
  bool componentKnown_ = false;
  bool failed_ = false;
  bool noticed_ = false;
  // The service has been on the bus since Start: a wait for it is over.
  bool serviceSeen_ = false;
  unsigned generation_ = 0;
  QString componentPath_;
};

KGlobalAccelHotKeys::KGlobalAccelHotKeys(std::vector<PortalShortcut> names, QString appId, QString displayName)
    : client_(std::make_unique<Client>(*this, std::move(names), std::move(appId), std::move(displayName))) {}

KGlobalAccelHotKeys::~KGlobalAccelHotKeys() = default;

bool KGlobalAccelHotKeys::KdeSession() {
  const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
  return std::any_of(desktops.begin(), desktops.end(),
                     [](const QString &d) { return d.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0; });
}

bool KGlobalAccelHotKeys::Usable() {
  if (!KdeSession() || qEnvironmentVariableIntValue(kNoKGlobalAccel) != 0) return false;
  return QDBusConnection::sessionBus().isConnected();
}

int KGlobalAccelHotKeys::QtKeyCode(unsigned modifiers, char key) {
  constexpr unsigned kModAlt = 1;
  constexpr unsigned kModWin = 8;
  int code = key >= 'a' && key <= 'z' ? key - 'a' + Qt::Key_A : key;
  if (modifiers & kModControl) code |= Qt::ControlModifier;
  if (modifiers & kModShift) code |= Qt::ShiftModifier;
  if (modifiers & kModAlt) code |= Qt::AltModifier;
  if (modifiers & kModWin) code |= Qt::MetaModifier;
  return code;
}

bool KGlobalAccelHotKeys::Available() { return true; }

void KGlobalAccelHotKeys::Release() { client_->Release(); }

std::uint32_t KGlobalAccelHotKeys::Atom(const QString &name) { return StableAtom(name); }

bool KGlobalAccelHotKeys::Register(std::uint32_t id, unsigned modifiers, char key) {
  client_->Add(id, modifiers, key);
  return true;
}

}  // namespace tallowick

#include "KGlobalAccelHotKeys.moc"
