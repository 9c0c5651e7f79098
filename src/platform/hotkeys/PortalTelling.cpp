// SPDX-License-Identifier: GPL-3.0-or-later
// The telling: what the user and the log learn when the desktop gives no keys.
#include "platform/hotkeys/PortalClient_p.h"

#include "platform/hotkeys/HotKeysLog_p.h"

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
  if (tell) Notice({});
}

void PortalHotKeys::Client::Notice(const QStringList &untriggered) {
  if (noticed_) return;
  noticed_ = true;
  emit owner_.Unavailable(untriggered);
}

}  // namespace tallowick
