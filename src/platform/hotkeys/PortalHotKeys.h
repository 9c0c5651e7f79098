// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// System-wide key combinations through the desktop's GlobalShortcuts portal, the way a Wayland session offers
// them: the program names its shortcuts and their preferred triggers, and the desktop binds what it will.
#include "platform/HotKeys.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace tallowick {

// How the desktop's settings show one combination.
struct PortalShortcut {
  unsigned modifiers = 0;
  char key = 0;
  // Stable across runs: the desktop keeps the user's choice of trigger under it.
  QString id;
  QString description;
};

class PortalHotKeys : public IHotKeys {
 public:
  // names: the combinations the program will register, with their ids and descriptions; appId: the program's
  // application id, which also marks the copy that holds the keys. Nothing is sent before the first Register.
  PortalHotKeys(std::vector<PortalShortcut> names, QString appId);
  // The user declined the desktop's dialog at an earlier start: nothing is asked, and none are available.
  struct DeclinedTag {};
  static constexpr DeclinedTag Declined{};
  PortalHotKeys(std::vector<PortalShortcut> names, QString appId, DeclinedTag);
  ~PortalHotKeys() override;
  PortalHotKeys(const PortalHotKeys &) = delete;
  PortalHotKeys &operator=(const PortalHotKeys &) = delete;

  // A Wayland session, also for a program that runs through Xwayland in it: X11 grabs see too little there.
  static bool WaylandSession();
  // XDG_CURRENT_DESKTOP names GNOME, whose shell grabs the portal's keys on Xorg too.
  static bool GnomeSession();
  // The trigger in the shortcuts format of the XDG specifications, e.g. "CTRL+SHIFT+x".
  static QString Trigger(unsigned modifiers, char key);

  // True: whether the desktop binds anything is known only later, and a refusal is no failure to report.
  bool Available() override;
  std::uint32_t Atom(const QString &name) override;
  // Always true; the bind completes from the event loop, and what goes wrong then is logged.
  bool Register(std::uint32_t id, unsigned modifiers, char key) override;
  // The portal's interface is version 2 or later and the session holds the keys: ConfigureShortcuts opens the
  // desktop's own dialog for them.
  bool CanConfigure() override;
  void Configure() override;

 private:
  class Client;
  std::unique_ptr<Client> client_;
  bool declined_ = false;
};

}  // namespace tallowick
