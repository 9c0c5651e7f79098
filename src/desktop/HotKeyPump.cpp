// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/HotKeyPump.h"

#include "app/ErrorReport.h"
#include "app/HotKeySettings.h"
#include "app/Settings.h"
#include "platform/ProgramIdentity.h"
#include "platform/SettingsLog.h"

#include <utility>

namespace tallowick {

namespace {

const QString kNoticeSeparator = QStringLiteral(";");

// Where the user changes the keys of each route.
QString WhereToChange(const QString &route) {
  if (route == QLatin1String("kde")) return QStringLiteral("System Settings > Shortcuts > %1").arg(kDisplayName);
  if (route == QLatin1String("portal")) return QStringLiteral("your desktop's keyboard shortcut settings");
  return QStringLiteral("~/.config/%1/%2.conf (man tallowick)").arg(kOrganizationName, kDisplayName);
}

}  // namespace

HotKeyPump::HotKeyPump(IHotKeys &hotKeys, IMessageBoxes &boxes, ISettingsStore &settings, HandlerGate &gate,
                       HotKeyHandlers handlers)
    : hotKeys_(hotKeys),
      boxes_(boxes),
      settings_(settings),
      slotHandlers_{handlers.next, handlers.startOrStop, handlers.pauseOrResume, handlers.startOrStop,
                    handlers.previous},
      tell_(std::move(handlers.tell)),
      gate_(gate) {
  unavailable_ = QObject::connect(&hotKeys_, &IHotKeys::Unavailable,
                                  [this](const QStringList &untriggered) { OnUnavailable(untriggered); });
  notices_ = QObject::connect(&hotKeys_, &IHotKeys::Told, [this](const HotKeyNotice &notice) { OnTold(notice); });
}

HotKeyPump::~HotKeyPump() {
  QObject::disconnect(subscription_);
  QObject::disconnect(unavailable_);
  QObject::disconnect(notices_);
}

void HotKeyPump::OnTold(const HotKeyNotice &notice) {
  const QString where = WhereToChange(notice.route);
  switch (notice.kind) {
    case HotKeyNotice::Kind::Taken: {
      // The first start on a desktop names the keys and where they change; after that only a new refusal is news.
      QStringList parts;
      if (!notice.keys.isEmpty() && Remember(notice.route)) {
        parts << QStringLiteral("Global hot keys: %1. Change them in %2.")
                     .arg(notice.keys.join(QStringLiteral(", ")), where);
        // The desktop's own dialog, one click away where the portal offers it.
        if (hotKeys_.CanConfigure()) {
          parts << QStringLiteral("Click this notice to change them now.");
          offerConfigure_ = true;
        }
      }
      const QString refused = notice.refused.join(QStringLiteral(", "));
      if (!notice.refused.isEmpty() && Remember(QStringLiteral("%1 refused %2").arg(notice.route, refused)))
        parts << QStringLiteral("%1: held by another program, so %2 leaves it alone. Choose another key in %3.")
                     .arg(refused, kDisplayName, parts.isEmpty() ? where : QStringLiteral("the same place"));
      if (!parts.isEmpty()) Tell(parts.join(QLatin1Char(' ')));
      return;
    }
    case HotKeyNotice::Kind::NoDesktopEntry:
      return Tell(QStringLiteral("The desktop gives hot keys only to programs it knows, and finds no %1.desktop. "
                                 "Install %2 from its package to get them.")
                      .arg(kAppId, kDisplayName));
    case HotKeyNotice::Kind::Declined:
      // Not asked again until the user changes the setting.
      try {
        WriteSetting(settings_, key::kHotKeysOnDesktop, kHotKeysDeclined);
      } catch (const Failure &failure) {
        qCWarning(lcSettings).noquote() << failure.Description();
      }
      return;
    case HotKeyNotice::Kind::BindInConfiguration:
      if (notice.keys.isEmpty() || !Remember(notice.route + QStringLiteral(" configuration"))) return;
      // The balloon holds one line whole; the manual lists all five.
      return Tell(QStringLiteral("This desktop takes hot keys from its own configuration only. Add lines such as: "
                                 "%1 (man tallowick lists all five).")
                      .arg(notice.keys.constFirst()));
  }
}

bool HotKeyPump::Remember(const QString &signature) {
  try {
    QStringList shown =
        settings_.Read(key::kHotKeyNoticesShown).value_or(QString()).split(kNoticeSeparator, Qt::SkipEmptyParts);
    if (shown.contains(signature)) return false;
    shown << signature;
    WriteSetting(settings_, key::kHotKeyNoticesShown, shown.join(kNoticeSeparator));
  } catch (const Failure &failure) {
    // Told anyway: once more at the next start is better than never.
    qCWarning(lcSettings).noquote() << failure.Description();
  }
  return true;
}

void HotKeyPump::NoticeClicked() {
  if (!std::exchange(offerConfigure_, false) || !hotKeys_.CanConfigure()) return;
  hotKeys_.Configure();
}

void HotKeyPump::Tell(const QString &text) {
  if (shownThisRun_.contains(text) || !tell_) return;
  shownThisRun_ << text;
  tell_(kDisplayName, text);
}

void HotKeyPump::OnUnavailable(const QStringList &untriggered) {
  if (told_ || !tell_) return;
  told_ = true;
  // The media keys reach the program through its media-control interface, which needs no global keys.
  const QString text =
      untriggered.isEmpty()
          ? QStringLiteral(
                "The hot keys are not available on this desktop. Your desktop's media keys and media "
                "controls still work.")
          : QStringLiteral(
                "This desktop gave the hot keys no keys. Bind %1 of %2 in its settings. Media keys and "
                "media controls still work.")
                .arg(untriggered.join(QStringLiteral(", ")), kAppId);
  tell_(kDisplayName, text);
}

void HotKeyPump::Timer1_Timer(const std::function<void()> &showWindow) {
  if (timerRan_) return;
  timerRan_ = true;
  ReportingProcedure procedure(boxes_, loc::kTimer1);
  // The pump has no stop flag of its own: the close path ends the process.
  procedure.Step(100, [] {});

  // Without X11 there are no global hot keys, and that is no failure to report.
  const bool available = hotKeys_.Available();
  static const std::array<QString, 5> kNames{QStringLiteral("A00F1"), QStringLiteral("A00F2"), QStringLiteral("A00F3"),
                                             QStringLiteral("A00F4"), QStringLiteral("A00F5")};
  std::array<bool, 5> haveAtom{};
  for (std::size_t slot = 0; slot < kNames.size(); ++slot) {
    procedure.Step(102 + 2 * int(slot), [&] {
      if (!available) return;
      HotKeyIds[slot] = hotKeys_.Atom(kNames[slot]);
      haveAtom[slot] = true;
    });
  }
  for (std::size_t slot = 0; slot < kKeys.size(); ++slot) {
    procedure.Step(112 + 2 * int(slot), [&] {
      // A combination whose atom failed stays without effect; one held elsewhere is left there.
      if (available && haveAtom[slot]) hotKeys_.Register(HotKeyIds[slot], kModControl | kModShift, kKeys[slot]);
    });
  }
  // Qt's backing store already keeps what is drawn on the window.
  procedure.Step(122, [] {});
  procedure.Step(124, [&] {
    if (showWindow) showWindow();
  });
  procedure.Step(126, [&] { ProcessMessages(); });
}

void HotKeyPump::ProcessMessages() {
  if (!subscription_)
    subscription_ = QObject::connect(&hotKeys_, &IHotKeys::HotKeyPressed, [this](quint32 id) { OnHotKey(id); });
}

void HotKeyPump::OnHotKey(std::uint32_t id) {
  // Only the pump's own pass takes hot keys: not from the event processing of another handler.
  if (gate_.Busy()) return;
  DispatchHotKey(id);
}

void HotKeyPump::DispatchHotKey(std::uint32_t id) {
  // Its own report box must not take another hot key either.
  const HandlerGate::Hold hold(gate_);
  ReportingProcedure procedure(boxes_, loc::kProcessMessages);
  for (std::size_t slot = 0; slot < slotHandlers_.size(); ++slot) {
    const int label = 106 + 4 * int(slot);
    if (!procedure.Test(label, [&] { return HotKeyIds[slot] == id; })) continue;
    procedure.Step(label + 2, [&] { slotHandlers_[slot](); });
    return;
  }
}

}  // namespace tallowick
