// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notification area that records each request, and hot keys that record each registration.
#include "platform/Failure.h"
#include "platform/HotKeys.h"
#include "platform/TrayShell.h"

#include <QIcon>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace tallowick::test {

// One recorded shell request; only the fields its kind uses are filled, and the rest keep their
// defaults.
struct TrayRequest {
  enum Kind { Add, SetIcon, SetTip, Delete, ShowBalloon, HideBalloon } kind;
  QString tip;          // Add, SetTip
  qint64 iconKey = 0;   // Add, SetIcon: QIcon::cacheKey(), 0 for none
  QString title, text;  // ShowBalloon
  int timeoutMs = 0;
};

class FakeTray : public ITrayShell {
 public:
  bool Available() override { return available; }
  void Add(const QIcon &icon, const QString &tip) override {
    // A null icon is recorded as key 0, the same as no icon.
    requests.push_back({TrayRequest::Add, tip, icon.isNull() ? 0 : icon.cacheKey(), {}, {}, 0});
  }
  void SetIcon(const QIcon &icon) override {
    requests.push_back({TrayRequest::SetIcon, {}, icon.isNull() ? 0 : icon.cacheKey(), {}, {}, 0});
  }
  void SetTip(const QString &tip) override { requests.push_back({TrayRequest::SetTip, tip, 0, {}, {}, 0}); }
  void Delete() override { requests.push_back({TrayRequest::Delete, {}, 0, {}, {}, 0}); }
  void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override {
    requests.push_back({TrayRequest::ShowBalloon, {}, 0, title, text, timeoutMs});
  }
  void HideBalloon() override { requests.push_back({TrayRequest::HideBalloon, {}, 0, {}, {}, 0}); }

  // Stands for the desktop reporting a notification, emitted to whatever is connected to Notified.
  void Send(TrayNotification notification) { emit Notified(notification); }
  // How many recorded requests have the given kind, in any position.
  int Count(TrayRequest::Kind kind) const {
    int n = 0;
    for (const auto &r : requests) n += r.kind == kind;
    return n;
  }

  bool available = true;
  std::vector<TrayRequest> requests;
};

class FakeHotKeys : public IHotKeys {
 public:
  bool Available() override { return available; }
  // A name in failingAtoms throws Failure number 5 and stores nothing. Otherwise the first new
  // name gets 0xC000, the next 0xC001, and a repeated name keeps its first value because
  // try_emplace never overwrites.
  std::uint32_t Atom(const QString &name) override {
    if (failingAtoms.contains(name)) throw Failure(QStringLiteral("Atom table full"), 5);
    // Stable per name, in the range of global atoms.
    auto [it, inserted] = atoms.try_emplace(name, 0xC000u + std::uint32_t(atoms.size()));
    return it->second;
  }
  // Every attempt is recorded, including ones refused because another holder has the key.
  bool Register(std::uint32_t id, unsigned modifiers, char key) override {
    registrations.push_back({id, modifiers, key});
    return !heldElsewhere.contains(key);
  }
  // What the event loop would do when a grabbed combination is pressed.
  void Press(char key) {
    // Every registration of the key emits its id, so a key registered twice fires twice. A key
    // held elsewhere never fires.
    for (const auto &r : registrations)
      if (r.key == key && !heldElsewhere.contains(key)) emit HotKeyPressed(r.id);
  }

  // One Register call as received: its id, modifier flags and key character.
  struct Registration {
    std::uint32_t id;
    unsigned modifiers;
    char key;
  };
  bool CanConfigure() override { return configurable; }
  void Configure() override { ++configured; }
  void Release() override { ++released; }

  bool available = true;
  bool configurable = false;
  int configured = 0;
  int released = 0;
  // Atoms handed out so far, by name; its size gives the next atom's offset.
  std::map<QString, std::uint32_t> atoms;
  QSet<QString> failingAtoms;
  QSet<char> heldElsewhere;
  std::vector<Registration> registrations;
};

}  // namespace tallowick::test
