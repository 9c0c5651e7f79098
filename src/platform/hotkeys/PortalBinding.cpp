// SPDX-License-Identifier: GPL-3.0-or-later
// The binding: the shortcuts the program asks for, and what the desktop says it bound.
#include "platform/hotkeys/PortalClient_p.h"

#include "platform/hotkeys/HotKeysLog_p.h"

#include <QDBusObjectPath>
#include <QTimer>

#include <algorithm>

namespace tallowick {

using namespace portal;

void PortalHotKeys::Client::Add(std::uint32_t atom, unsigned modifiers, char key) {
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

// Qt may hand over a request's Response before the reply to the call that made it, and a Response queued
// before an unsubscribe still arrives: only the current request's answer counts.
void PortalHotKeys::Client::OnResponse(uint response, const QVariantMap &results, const QDBusMessage &message) {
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

QList<ShortcutEntry> PortalHotKeys::Client::Shortcuts() const {
  QList<ShortcutEntry> shortcuts;
  for (const Wanted &wanted : wanted_)
    shortcuts.append(
        {wanted.id,
         {{QStringLiteral("description"), wanted.description}, {QStringLiteral("preferred_trigger"), wanted.trigger}}});
  return shortcuts;
}

void PortalHotKeys::Client::List(Phase phase) {
  phase_ = phase;
  const QString token = NextToken();
  SendRequest(QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("ListShortcuts"))
                  << QVariant::fromValue(QDBusObjectPath(session_))
                  << QVariantMap{{QStringLiteral("handle_token"), token}},
              token);
}

void PortalHotKeys::Client::OnListed(uint response, const QVariantMap &results) {
  const QList<ShortcutEntry> listed = response == 0 ? ShortcutsOf(results) : QList<ShortcutEntry>();
  if (AllListed(listed)) return Bound(listed);
  Bind();
}

void PortalHotKeys::Client::Bind() {
  // GNOME refuses a second bind in one session.
  bindSent_ = true;
  phase_ = Phase::Binding;
  const QString token = NextToken();
  SendRequest(QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("BindShortcuts"))
                  << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(Shortcuts()) << QString()
                  << QVariantMap{{QStringLiteral("handle_token"), token}},
              token);
}

void PortalHotKeys::Client::OnBound(uint response, const QVariantMap &results) {
  const QList<ShortcutEntry> bound = ShortcutsOf(results);
  // GNOME 48.0 answers a successful bind with a meaningless code; what it bound is in the results:
  // https://github.com/bilelmoussaoui/ashpd/issues/302
  if (AllListed(bound)) return Bound(bound);
  if (response == kCancelled) {
    GiveUp(QStringLiteral("the user cancelled the binding"), false, false);
    // Remembered, so the next start neither asks again nor says the keys are missing.
    emit owner_.Told({HotKeyNotice::Kind::Declined, QStringLiteral("portal"), {}, {}});
    return;
  }
  if (response != 0)
    return GiveUp(QStringLiteral("the desktop refused the binding (response %1)").arg(response), false, true);
  // KDE Plasma 6.4 answers an accepted bind with no list, where the interface asks for what was bound
  // (https://github.com/flatpak/xdg-desktop-portal/pull/1462): the session knows what it holds.
  if (bound.isEmpty()) return List(Phase::Confirming);
  Bound(bound);
}

void PortalHotKeys::Client::OnConfirmed(uint response, const QVariantMap &results) {
  const QList<ShortcutEntry> listed = response == 0 ? ShortcutsOf(results) : QList<ShortcutEntry>();
  if (listed.isEmpty()) return GiveUp(QStringLiteral("the desktop bound none"), false, true);
  Bound(listed);
}

void PortalHotKeys::Client::Bound(const QList<ShortcutEntry> &bound) {
  phase_ = Phase::Bound;
  bound_ = bound;
  QStringList described;
  for (const ShortcutEntry &entry : bound) {
    const QString trigger = entry.options.value(QStringLiteral("trigger_description")).toString();
    described << QStringLiteral("%1 (%2)").arg(entry.id, trigger.isEmpty() ? QStringLiteral("no trigger") : trigger);
  }
  qCInfo(lcHotKeys).noquote() << "Global hot keys: the desktop bound" << described.join(QStringLiteral(", "));
  QStringList keys;
  for (const ShortcutEntry &entry : bound) {
    const QString trigger = entry.options.value(QStringLiteral("trigger_description")).toString();
    if (!trigger.isEmpty()) keys << trigger;
  }
  if (!keys.isEmpty()) {
    emit owner_.Told({HotKeyNotice::Kind::Taken, QStringLiteral("portal"), keys, {}});
    return;
  }
  // Hyprland takes the ids but leaves the keys to its own configuration. On Xorg the X grabs do better.
  emit owner_.Abandoned();
  QStringList ids;
  for (const ShortcutEntry &entry : bound) ids << entry.id;
  Log(QStringLiteral("the desktop gave none of them a key; bind %1 of the application %2 in its settings")
          .arg(ids.join(QStringLiteral(", ")), appId_));
  // Its configuration names the application by the id the registry took; without the registry the desktop
  // knows no id to write there, and only the ids can be named.
  if (registry_) {
    Log(QStringLiteral("lines for the desktop's configuration: %1")
            .arg(ConfigurationLines().join(QStringLiteral("; "))));
    emit owner_.Told({HotKeyNotice::Kind::BindInConfiguration, QStringLiteral("portal"), ConfigurationLines(), {}});
    return;
  }
  Notice(ids);
}

bool PortalHotKeys::Client::AllListed(const QList<ShortcutEntry> &listed) const {
  if (wanted_.empty()) return false;
  for (const Wanted &wanted : wanted_)
    if (std::none_of(listed.begin(), listed.end(), [&](const ShortcutEntry &e) { return e.id == wanted.id; }))
      return false;
  return true;
}

}  // namespace tallowick
