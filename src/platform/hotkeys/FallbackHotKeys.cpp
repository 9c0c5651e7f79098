// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hotkeys/FallbackHotKeys.h"

#include "platform/Failure.h"
#include "platform/hotkeys/HotKeysLog_p.h"

#include <QDebug>

#include <utility>

namespace tallowick {

FallbackHotKeys::FallbackHotKeys(std::unique_ptr<IHotKeys> first, Route next)
    : route_(std::move(first)), next_(std::move(next)) {
  // Relays the first route's signals from the start, so anything it reports before abandoning
  // reaches the window.
  Follow();
}

FallbackHotKeys::~FallbackHotKeys() {
  // Connections are to route_, which this object owns but which may outlive it through
  // deleteLater, so they are dropped explicitly.
  for (const QMetaObject::Connection &connection : connections_) QObject::disconnect(connection);
}

void FallbackHotKeys::Follow() {
  for (const QMetaObject::Connection &connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  IHotKeys *route = route_.get();
  // A press arrives under the route's own id and is passed on under ours; names the current route
  // could not give an id are skipped.
  connections_.push_back(QObject::connect(route, &IHotKeys::HotKeyPressed, this, [this](quint32 theirs) {
    for (const Named &named : names_) {
      if (!named.known || named.theirs != theirs) continue;
      emit HotKeyPressed(named.ours);
      return;
    }
  }));
  connections_.push_back(QObject::connect(route, &IHotKeys::Unavailable, this, &IHotKeys::Unavailable));
  connections_.push_back(QObject::connect(route, &IHotKeys::Told, this, &IHotKeys::Told));
  // Abandoned is followed only while a next route exists, so a second takeover never starts.
  if (next_) connections_.push_back(QObject::connect(route, &IHotKeys::Abandoned, this, &FallbackHotKeys::TakeOver));
}

void FallbackHotKeys::TakeOver() {
  if (!next_) return;
  // Not heard again: what the first would tell of its failure is no news once another route holds the keys.
  for (const QMetaObject::Connection &connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  // Still inside the first route's own signal: it goes once that has returned, and with it its session.
  IHotKeys *first = route_.release();
  first->deleteLater();
  // std::exchange leaves next_ empty, which is what TookOver reports.
  route_ = std::exchange(next_, nullptr)();
  Follow();
  qCInfo(lcHotKeys).noquote() << "Global hot keys: taken over by the next route";
  if (!route_->Available()) return;
  // Each name gets a fresh id from the new route while ours stays the same; a name that fails
  // stays unknown and is not registered.
  for (Named &named : names_) {
    named.known = false;
    try {
      named.theirs = route_->Atom(named.name);
      named.known = true;
    } catch (const Failure &failure) {
      qCWarning(lcHotKeys).noquote() << "Global hot keys:" << failure.Description();
    }
  }
  // Every registration made so far is replayed on the new route.
  for (const Registration &registration : registrations_) {
    const Named *named = ByOurs(registration.ours);
    if (named != nullptr && named->known) route_->Register(named->theirs, registration.modifiers, registration.key);
  }
}

FallbackHotKeys::Named *FallbackHotKeys::ByOurs(std::uint32_t ours) {
  for (Named &named : names_)
    if (named.ours == ours) return &named;
  return nullptr;
}

bool FallbackHotKeys::Available() { return route_->Available(); }

std::uint32_t FallbackHotKeys::Atom(const QString &name) {
  for (const Named &named : names_)
    if (named.name == name) return named.ours;
  // A name asked for twice returns its earlier id above.
  const std::uint32_t theirs = route_->Atom(name);
  // The first route's own id where it is free, so that nothing changes while no fallback is needed.
  std::uint32_t ours = theirs;
  while (ByOurs(ours) != nullptr) ++ours;
  names_.push_back({name, ours, theirs, true});
  return ours;
}

bool FallbackHotKeys::Register(std::uint32_t id, unsigned modifiers, char key) {
  // The registration is kept even when it fails now, replacing an earlier one of the same id, so
  // that TakeOver can replay it on the next route.
  std::erase_if(registrations_, [id](const Registration &r) { return r.ours == id; });
  registrations_.push_back({id, modifiers, key});
  const Named *named = ByOurs(id);
  return named != nullptr && named->known && route_->Register(named->theirs, modifiers, key);
}

void FallbackHotKeys::Release() { route_->Release(); }

bool FallbackHotKeys::CanConfigure() { return route_->CanConfigure(); }

void FallbackHotKeys::Configure() { route_->Configure(); }

}  // namespace tallowick
