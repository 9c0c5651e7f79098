// SPDX-License-Identifier: GPL-3.0-or-later
// The telling: what the user and the log learn when the desktop gives no keys.
#include "platform/hotkeys/PortalClient_p.h"

#include "platform/hotkeys/HotKeysLog_p.h"

#include <QDBusObjectPath>

#include <algorithm>
#include <vector>

namespace tallowick {

using namespace portal;

// No hot keys: the program works without them. The session goes too, or the desktop would keep the keys
// from every other program. retry: the portal failed rather than the desktop or the user saying no, so a
// portal that comes back gets another chance. tell: the user learns it once, unless they said no themselves
// or the keys are with another copy.
void PortalHotKeys::Client::GiveUp(const QString &reason, bool retry, bool tell) {
  CloseSession();
  retryOnReturn_ = retry;
  if (phase_ == Phase::Off) return;
  phase_ = Phase::Off;
  Log(QStringLiteral("none, %1").arg(reason));
  if (!tell) return;
  emit owner_.Abandoned();
  Notice({});
}

// Not "not available": installing the program from its package gives the keys.
void PortalHotKeys::Client::NoDesktopEntry(const QString &reason) {
  CloseSession();
  retryOnReturn_ = true;
  if (phase_ == Phase::Off) return;
  phase_ = Phase::Off;
  Log(QStringLiteral("none, the desktop finds no %1.desktop (%2)").arg(appId_, reason));
  emit owner_.Abandoned();
  if (noticed_) return;
  noticed_ = true;
  emit owner_.Told({HotKeyNotice::Kind::NoDesktopEntry, QStringLiteral("portal"), {}, {}});
}

// Hyprland's own syntax: "bind = CTRL SHIFT, X, global, APP_ID:ID", one line a shortcut.
QStringList PortalHotKeys::Client::ConfigurationLines() const {
  // In the program's own order of the shortcuts, Start/Stop first, whatever order they were registered in.
  std::vector<const Wanted *> ordered;
  for (const PortalShortcut &name : names_)
    for (const Wanted &wanted : wanted_)
      if (wanted.id == name.id) ordered.push_back(&wanted);
  for (const Wanted &wanted : wanted_)
    if (std::find(ordered.begin(), ordered.end(), &wanted) == ordered.end()) ordered.push_back(&wanted);
  QStringList lines;
  for (const Wanted *each : ordered) {
    const Wanted &wanted = *each;
    QStringList parts = wanted.trigger.split(QLatin1Char('+'));
    const QString key = parts.takeLast().toUpper();
    lines << QStringLiteral("bind = %1, %2, global, %3:%4").arg(parts.join(QLatin1Char(' ')), key, appId_, wanted.id);
  }
  return lines;
}

void PortalHotKeys::Client::Configure() {
  if (!CanConfigure()) return;
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("ConfigureShortcuts"))
      << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << QVariantMap();
  Await(call, [](const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ReplyMessage)
      Log(QStringLiteral("the desktop's shortcut dialog did not open: %1 (%2)")
              .arg(reply.errorMessage(), reply.errorName()));
  });
}

void PortalHotKeys::Client::Notice(const QStringList &untriggered) {
  if (noticed_) return;
  noticed_ = true;
  emit owner_.Unavailable(untriggered);
}

}  // namespace tallowick
