// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// System-wide key combinations as passive key grabs on the X server's root window.
#include "platform/HotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <map>
#include <vector>

// Opaque in xcb itself; declared here so that users of this header need no xcb headers.
struct xcb_connection_t;

namespace tallowick {

class XcbHotKeys : public IHotKeys, public QAbstractNativeEventFilter {
 public:
  // Uses the application's own X connection and installs itself as a native event filter;
  // outside an X11 session Available() is false and nothing is installed.
  XcbHotKeys();
  // Grabs through the given connection without an event filter: events are fed to HandleEvent.
  explicit XcbHotKeys(xcb_connection_t *connection);
  ~XcbHotKeys() override;
  XcbHotKeys(const XcbHotKeys &) = delete;
  XcbHotKeys &operator=(const XcbHotKeys &) = delete;

  bool Available() override;
  std::uint32_t Atom(const QString &name) override;
  // Takes the user's choice for the combination if there is one: another key, or none at all. A grab refused
  // because another program holds the key gives false; the keys held and refused are told once the
  // registrations of one tick are done.
  bool Register(std::uint32_t id, unsigned modifiers, char key) override;

  // The user's keys from the settings, for the registrations that follow.
  void SetChosenKeys(std::vector<ChosenHotKey> chosen) { chosen_ = std::move(chosen); }

  // event: an xcb_generic_event_t as the connection delivered it. True when the event was one of our
  // combinations (it then goes no further).
  bool HandleEvent(const void *event);
  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

  // Drops every grab and takes them again with the current keyboard mapping.
  void Regrab();

 private:
  struct Combination {
    std::uint16_t modifiers = 0;  // X modifier mask
    std::uint32_t keysym = 0;
    std::uint8_t keycode = 0;
    std::vector<std::uint16_t> grabbed;  // lock variants that we hold
    QString text;                        // as the user writes it: "Ctrl+Shift+X"
  };

  void Init();
  void ReadKeyboard();
  std::uint8_t KeycodeOf(std::uint32_t keysym) const;
  // The combination to grab for a default: the user's choice when it names a key of this keyboard. False: off.
  bool Choose(unsigned modifiers, char key, Combination &combination) const;
  void Report();
  std::vector<std::uint16_t> LockVariants() const;
  bool Grab(Combination &combination);
  void Ungrab(Combination &combination);

  xcb_connection_t *connection_ = nullptr;
  bool filterInstalled_ = false;
  QTimer regrabTimer_;
  std::uint32_t root_ = 0;
  std::uint8_t xkbFirstEvent_ = 0;
  std::uint16_t numLockMask_ = 0;
  // keysyms_[(keycode - minKeycode_) * keysymsPerKeycode_ + column]
  std::vector<std::uint32_t> keysyms_;
  std::uint8_t minKeycode_ = 0;
  std::uint8_t keysymsPerKeycode_ = 0;
  std::map<std::uint32_t, Combination> combinations_;
  std::vector<ChosenHotKey> chosen_;
  // What this tick's registrations took and found held by others.
  QTimer reportTimer_;
  QStringList taken_;
  QStringList refused_;
};

}  // namespace tallowick
