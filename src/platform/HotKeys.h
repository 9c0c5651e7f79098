// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tallowick {

inline constexpr unsigned kModControl = 2;
inline constexpr unsigned kModShift = 4;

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

 signals:
  // From the event loop: the combination registered under id was pressed.
  void HotKeyPressed(quint32 id);
  // At most once a run: the desktop gives this program no global keys. untriggered: the ids it took without a
  // key, which the user can bind in the desktop's settings; empty when it took none or offers none at all.
  void Unavailable(const QStringList &untriggered);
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
