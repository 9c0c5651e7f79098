// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QString>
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
};

}  // namespace tallowick
