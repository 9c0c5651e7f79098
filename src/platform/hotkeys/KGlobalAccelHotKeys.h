// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// System-wide key combinations through KDE's own shortcut service, org.kde.kglobalaccel, on X11 and Wayland
// alike: the keys show up in System Settings under the program's name, and the user may change them there.
#include "platform/HotKeys.h"
#include "platform/hotkeys/PortalHotKeys.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace tallowick {

class KGlobalAccelHotKeys : public IHotKeys {
 public:
  // names: the combinations with their action ids and friendly names; appId: the component id, which also
  // marks the copy that holds the keys; displayName: the component's friendly name. Nothing is sent before the
  // first Register.
  KGlobalAccelHotKeys(std::vector<PortalShortcut> names, QString appId, QString displayName);
  ~KGlobalAccelHotKeys() override;
  KGlobalAccelHotKeys(const KGlobalAccelHotKeys &) = delete;
  KGlobalAccelHotKeys &operator=(const KGlobalAccelHotKeys &) = delete;

  // XDG_CURRENT_DESKTOP names KDE.
  static bool KdeSession();
  // A KDE session whose shortcut service runs or can be started on the session bus. Elsewhere an activatable
  // kglobalaccel would hold the keys without ever seeing them. Tests that need another route on KDE set
  // TALLOWICK_TEST_NO_KGLOBALACCEL=1; it is no user setting.
  // Asks nothing of the bus: a service not there yet is waited for a few seconds from the event loop, and if it
  // does not come the route abandons (Abandoned) for the next one.
  static bool Usable();
  // The key as Qt codes it, the service's format: Ctrl+Shift+X is 0x06000058.
  static int QtKeyCode(unsigned modifiers, char key);

  // True: the service takes the keys asynchronously; what goes wrong then is logged.
  bool Available() override;
  std::uint32_t Atom(const QString &name) override;
  // Always true; the service answers from the event loop.
  bool Register(std::uint32_t id, unsigned modifiers, char key) override;
  // Makes the actions inactive at once, so the service lets the keys go.
  void Release() override;

 private:
  class Client;
  std::unique_ptr<Client> client_;
};

}  // namespace tallowick
