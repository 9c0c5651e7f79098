// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hotkeys/PortalHotKeys.h"

#include "platform/hotkeys/HotKeysLog_p.h"
#include "platform/hotkeys/PortalClient_p.h"

#include <QDBusMetaType>
#include <QDebug>

#include <algorithm>
#include <utility>

namespace tallowick::portal {

// Written as one (sa{sv}) structure, id before options; operator>> must read in the same order.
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

void Log(const QString &line) { qCWarning(lcHotKeys).noquote() << "Global hot keys:" << line; }

// The reply's "shortcuts" arrives as an unconverted QDBusArgument. A missing key or any other type
// yields an empty list, which OnConfirmed takes as nothing bound.
QList<ShortcutEntry> ShortcutsOf(const QVariantMap &results) {
  QList<ShortcutEntry> shortcuts;
  const QVariant list = results.value(QStringLiteral("shortcuts"));
  if (list.userType() == qMetaTypeId<QDBusArgument>()) list.value<QDBusArgument>() >> shortcuts;
  return shortcuts;
}

}  // namespace tallowick::portal

namespace tallowick {

PortalHotKeys::Client::Client(PortalHotKeys &owner, std::vector<PortalShortcut> names, QString appId)
    : owner_(owner),
      names_(std::move(names)),
      appId_(std::move(appId)),
      marker_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, portal::kConnectionName)),
      bus_(marker_) {
  // Both types must be registered before any call, so that Shortcuts() can be sent with
  // BindShortcuts and ShortcutsOf can read replies.
  qDBusRegisterMetaType<portal::ShortcutEntry>();
  qDBusRegisterMetaType<QList<portal::ShortcutEntry>>();
}

// CloseSession runs first, while bus_ still names the portal connection. bus_ is then pointed back
// at marker_ so it no longer holds that connection. A separate portal connection is dropped only
// when its name differs from the marker's, and the marker goes last.
PortalHotKeys::Client::~Client() {
  CloseSession();
  const QString portalConnection = bus_.name();
  bus_ = marker_;
  if (portalConnection != portal::kConnectionName) QDBusConnection::disconnectFromBus(portalConnection);
  QDBusConnection::disconnectFromBus(portal::kConnectionName);
}

PortalHotKeys::PortalHotKeys(std::vector<PortalShortcut> names, QString appId)
    : client_(std::make_unique<Client>(*this, std::move(names), std::move(appId))) {}

PortalHotKeys::PortalHotKeys(std::vector<PortalShortcut> names, QString appId, DeclinedTag)
    : PortalHotKeys(std::move(names), std::move(appId)) {
  // With declined_ set, Available answers false.
  declined_ = true;
  qCInfo(lcHotKeys).noquote() << "Global hot keys: not asked for, declined at an earlier start (Hot Keys On Desktop)";
}

PortalHotKeys::~PortalHotKeys() = default;

// Either variable is enough, so a program running through Xwayland still counts as being in a
// Wayland session.
bool PortalHotKeys::WaylandSession() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool PortalHotKeys::GnomeSession() {
  // The variable may list several desktops separated by colons; "ubuntu:GNOME" matches.
  const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
  return std::any_of(desktops.begin(), desktops.end(),
                     [](const QString &d) { return d.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0; });
}

// The order is fixed whatever the bits: Control|Shift with 'X' gives "CTRL+SHIFT+x". When no name
// matches, Add derives the id "ctrl-shift-x" from this.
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

bool PortalHotKeys::Available() { return !declined_; }

bool PortalHotKeys::CanConfigure() { return client_->CanConfigure(); }

void PortalHotKeys::Configure() { client_->Configure(); }

std::uint32_t PortalHotKeys::Atom(const QString &name) { return StableAtom(name); }

// Add only records the key; the portal is first contacted on a later tick of the event loop.
bool PortalHotKeys::Register(std::uint32_t id, unsigned modifiers, char key) {
  client_->Add(id, modifiers, key);
  return true;
}

}  // namespace tallowick
