// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tallowick {

inline constexpr unsigned kModControl = 2;
inline constexpr unsigned kModShift = 4;

// What the desktop did with the keys that the user should hear of once; the window words it.
struct HotKeyNotice {
  enum class Kind {
    // keys: the keys this program holds now, as the user presses them; refused: the keys others hold, each with
    // its holder when the desktop names it.
    Taken,
    // The desktop knows no desktop entry for the application id, and gives no keys without one.
    NoDesktopEntry,
    // The user said no in the desktop's dialog: the program asks no more until the settings say so.
    Declined,
    // keys: the lines the desktop's own configuration needs, which alone gives the keys (Hyprland).
    BindInConfiguration,
  };
  Kind kind = Kind::Taken;
  // Where the user changes the keys: "x11" (the settings file), "kde" (System Settings), "portal" (the desktop's
  // shortcut settings).
  QString route;
  QStringList keys;
  QStringList refused;
};

// The key the user chose instead of a default combination; nullopt switches it off.
struct ChosenHotKey {
  unsigned modifiers = 0;
  char key = 0;
  std::optional<QKeyCombination> chosen;
};

// System-wide key combinations.
class IHotKeys : public QObject {
  Q_OBJECT
 public:
  // False where the session has no global hot keys (not X11).
  virtual bool Available() = 0;
  // The identifier that every program gets for the same name.
  virtual std::uint32_t Atom(const QString &name) = 0;
  // key: an upper-case letter 'A'..'Z'. False when another program holds the combination.
  virtual bool Register(std::uint32_t id, unsigned modifiers, char key) = 0;
  // Before the process ends without unwinding: gives the keys back to the desktop now, waiting briefly.
  virtual void Release() {}
  // The desktop has a dialog of its own for the keys that the program may open (the portal's version 2).
  virtual bool CanConfigure() { return false; }
  virtual void Configure() {}

 signals:
  // From the event loop: the combination registered under id was pressed.
  void HotKeyPressed(quint32 id);
  // At most once a run: the desktop gives this program no global keys. untriggered: the ids it took without a
  // key, which the user can bind in the desktop's settings; empty when it took none or offers none at all.
  void Unavailable(const QStringList &untriggered);
  // What the user should learn about the keys; the window decides what it has told before.
  void Told(const tallowick::HotKeyNotice &notice);
  // This route gives no keys this run, for a reason another route may not share (no service, no portal, no
  // trigger from the desktop): a fallback may take over. Comes before whatever the route tells of it.
  void Abandoned();
};

// The identifier every copy gets for the same name: FNV-1a folded into the range of global atoms.
inline std::uint32_t StableAtom(const QString &name) {
  std::uint32_t hash = 2166136261u;
  for (const QChar c : name) {
    hash ^= c.unicode();
    hash *= 16777619u;
  }
  return 0xC000u + hash % 0x4000u;
}

}  // namespace tallowick
