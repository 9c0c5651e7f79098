// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One route to the keys on trial, and the next route that takes over when the first gives none: KDE's shortcut
// service that never comes, or a portal on an X11 session that binds no trigger.
#include "platform/HotKeys.h"

#include <QMetaObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tallowick {

class FallbackHotKeys : public IHotKeys {
 public:
  using Route = std::function<std::unique_ptr<IHotKeys>()>;
  // first: the route tried; next: makes the route that takes over when the first abandons. Everything the first
  // says before it abandons reaches the window; after, only the next route is heard.
  FallbackHotKeys(std::unique_ptr<IHotKeys> first, Route next);
  ~FallbackHotKeys() override;
  FallbackHotKeys(const FallbackHotKeys &) = delete;
  FallbackHotKeys &operator=(const FallbackHotKeys &) = delete;

  bool Available() override;
  // The window keeps the ids it got here whichever route holds the keys.
  std::uint32_t Atom(const QString &name) override;
  bool Register(std::uint32_t id, unsigned modifiers, char key) override;
  void Release() override;
  bool CanConfigure() override;
  void Configure() override;

  // The first route gave up and the next one holds the keys.
  bool TookOver() const { return next_ == nullptr; }

 private:
  struct Named {
    QString name;
    std::uint32_t ours = 0;
    std::uint32_t theirs = 0;
    bool known = false;
  };
  struct Registration {
    std::uint32_t ours = 0;
    unsigned modifiers = 0;
    char key = 0;
  };

  void Follow();
  void TakeOver();
  Named *ByOurs(std::uint32_t ours);

  std::unique_ptr<IHotKeys> route_;
  Route next_;
  std::vector<Named> names_;
  std::vector<Registration> registrations_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace tallowick
