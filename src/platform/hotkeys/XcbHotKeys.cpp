// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hotkeys/XcbHotKeys.h"

#include "platform/Failure.h"
#include "platform/hotkeys/HotKeysLog_p.h"
#include "platform/hotkeys/XcbKeySyms_p.h"

#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tallowick {

namespace {

constexpr std::uint32_t kXkNumLock = 0xff7f;
constexpr std::uint8_t kBadAccess = 10;
// Windows-style modifier flags of IHotKeys (MOD_ALT 1, MOD_WIN 8) next to Control and Shift.
constexpr unsigned kModAlt = 1;
constexpr unsigned kModWin = 8;
// Alt and Super sit on Mod1 and Mod4 on every common layout; the lock bits are masked out of presses.
constexpr std::uint16_t kRelevantMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Event types of the XKEYBOARD extension that announce a new key mapping.
constexpr std::uint8_t kXkbNewKeyboardNotify = 0;
constexpr std::uint8_t kXkbMapNotify = 1;

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::uint16_t ToXModifiers(unsigned modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & kModControl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & kModShift) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & kModAlt) mask |= XCB_MOD_MASK_1;
  if (modifiers & kModWin) mask |= XCB_MOD_MASK_4;
  return mask;
}

std::uint16_t ToXModifiers(Qt::KeyboardModifiers modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & Qt::AltModifier) mask |= XCB_MOD_MASK_1;
  if (modifiers & Qt::MetaModifier) mask |= XCB_MOD_MASK_4;
  return mask;
}

QString TextOf(QKeyCombination combination) { return QKeySequence(combination).toString(QKeySequence::PortableText); }

QKeyCombination DefaultCombination(unsigned modifiers, char key) {
  Qt::KeyboardModifiers qt;
  if (modifiers & kModControl) qt |= Qt::ControlModifier;
  if (modifiers & kModShift) qt |= Qt::ShiftModifier;
  if (modifiers & kModAlt) qt |= Qt::AltModifier;
  if (modifiers & kModWin) qt |= Qt::MetaModifier;
  return QKeyCombination(qt, Qt::Key(key));
}

xcb_connection_t *ApplicationConnection() {
  auto *app = qGuiApp;
  if (!app) return nullptr;
  auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

// Uses the application's X connection only when one exists and Qt runs, and only then installs the
// native event filter. The zero-interval single-shot regrab timer collapses a burst of mapping
// notifications into one Regrab once the event loop is idle.
XcbHotKeys::XcbHotKeys() : connection_(ApplicationConnection()) {
  regrabTimer_.setSingleShot(true);
  regrabTimer_.setInterval(0);
  QObject::connect(&regrabTimer_, &QTimer::timeout, [this] { Regrab(); });
  Init();
  if (connection_ && QCoreApplication::instance()) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    filterInstalled_ = true;
  }
}

// No event filter is installed here, so filterInstalled_ stays false and HandleEvent calls Regrab
// at once instead of through the timer.
XcbHotKeys::XcbHotKeys(xcb_connection_t *connection) : connection_(connection) { Init(); }

// Releases every lock variant of every grab, then flushes so the ungrab requests reach the server
// before the connection is used elsewhere or closed.
XcbHotKeys::~XcbHotKeys() {
  if (filterInstalled_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  if (!connection_) return;
  for (auto &[id, combination] : combinations_) Ungrab(combination);
  xcb_flush(connection_);
}

// Shared by both constructors, and it must run before any Register. A connection in an error state
// counts as none, which makes Available() false and every later call a no-op. Grabs go on the
// first screen's root window.
void XcbHotKeys::Init() {
  // All registrations come in one tick: tell what they took together.
  reportTimer_.setSingleShot(true);
  reportTimer_.setInterval(0);
  QObject::connect(&reportTimer_, &QTimer::timeout, [this] { Report(); });
  if (connection_ && xcb_connection_has_error(connection_)) connection_ = nullptr;
  if (!connection_) return;
  const xcb_setup_t *setup = xcb_get_setup(connection_);
  root_ = xcb_setup_roots_iterator(setup).data->root;
  // sizeof counts the terminating NUL, which the request must not include.
  const char kXkb[] = "XKEYBOARD";
  Reply<xcb_query_extension_reply_t> xkb(
      xcb_query_extension_reply(connection_, xcb_query_extension(connection_, sizeof kXkb - 1, kXkb), nullptr));
  // Without XKEYBOARD, xkbFirstEvent_ stays 0, and HandleEvent reads 0 as no XKB events to watch.
  if (xkb && xkb->present) xkbFirstEvent_ = xkb->first_event;
  ReadKeyboard();
}

bool XcbHotKeys::Available() { return connection_ != nullptr; }

// Interns the name, creating the atom if it does not exist yet. The reply and any error are both
// freed through Reply. It throws Failure when there is no connection or no reply.
std::uint32_t XcbHotKeys::Atom(const QString &name) {
  if (!connection_) throw Failure(QStringLiteral("No X server connection"));
  const QByteArray latin = name.toLatin1();
  xcb_generic_error_t *error = nullptr;
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(latin.size()), latin.constData()),
      &error));
  Reply<xcb_generic_error_t> ownedError(error);
  if (!reply) throw Failure(QStringLiteral("The atom \"%1\" could not be created").arg(name));
  return reply->atom;
}

// Copies the keysym table for every keycode from min to max, then finds which modifier bit NumLock
// sits on. The modifier map holds 8 rows, one per modifier, of keycodes_per_modifier keycodes
// each. For example, NumLock found in row 4 gives numLockMask_ = 1 << 4 = 0x10. If several rows
// hold it, the last row wins.
void XcbHotKeys::ReadKeyboard() {
  const xcb_setup_t *setup = xcb_get_setup(connection_);
  minKeycode_ = setup->min_keycode;
  // The keycode range is inclusive, so a min of 8 and a max of 255 give 248 keycodes.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  keysyms_.clear();
  keysymsPerKeycode_ = 0;
  Reply<xcb_get_keyboard_mapping_reply_t> mapping(
      xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, minKeycode_, count), nullptr));
  if (mapping) {
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    keysymsPerKeycode_ = mapping->keysyms_per_keycode;
  }

  numLockMask_ = 0;
  Reply<xcb_get_modifier_mapping_reply_t> modifiers(
      xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
  // Without either table, numLockMask_ stays 0, and LockVariants then covers only CapsLock.
  if (!modifiers || keysymsPerKeycode_ == 0) return;
  const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const int perModifier = modifiers->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < perModifier; ++i) {
      const xcb_keycode_t code = codes[modifier * perModifier + i];
      // Keycode 0 marks an empty slot in the modifier map. Codes below the minimum have no row in
      // keysyms_.
      if (code < minKeycode_) continue;
      const std::size_t base = std::size_t(code - minKeycode_) * keysymsPerKeycode_;
      for (std::size_t column = 0; column < keysymsPerKeycode_ && base + column < keysyms_.size(); ++column)
        if (keysyms_[base + column] == kXkNumLock) numLockMask_ = static_cast<std::uint16_t>(1u << modifier);
    }
  }
}

// Returns 0 for no key, and Grab turns that into a Failure. The search goes column by column, so
// an 'x' found in column 0 of one key beats an 'x' found in column 1 of another.
std::uint8_t XcbHotKeys::KeycodeOf(std::uint32_t keysym) const {
  if (keysymsPerKeycode_ == 0 || keysym == 0) return 0;
  // The first column that has the keysym names the key: a letter's unshifted (small) column before any other.
  const std::size_t keys = keysyms_.size() / keysymsPerKeycode_;
  for (std::size_t column = 0; column < keysymsPerKeycode_; ++column)
    for (std::size_t key = 0; key < keys; ++key)
      if (keysyms_[key * keysymsPerKeycode_ + column] == keysym) return static_cast<std::uint8_t>(minKeycode_ + key);
  return 0;
}

// An X grab matches the exact modifier state, so each combination is grabbed again with CapsLock,
// with NumLock and with both. When NumLock is unknown or shares the Lock bit, only the two
// CapsLock variants are used.
std::vector<std::uint16_t> XcbHotKeys::LockVariants() const {
  std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
  if (numLockMask_ && numLockMask_ != XCB_MOD_MASK_LOCK) {
    variants.push_back(numLockMask_);
    variants.push_back(static_cast<std::uint16_t>(numLockMask_ | XCB_MOD_MASK_LOCK));
  }
  return variants;
}

// Each variant is a checked request, so every grab waits for the server's answer. The variants
// that succeed are recorded in grabbed, so Ungrab releases exactly those. On the first error all
// partial grabs are released: BadAccess gives false and any other error throws.
bool XcbHotKeys::Grab(Combination &combination) {
  combination.keycode = KeycodeOf(combination.keysym);
  if (combination.keycode == 0) throw Failure(QStringLiteral("The keyboard has no key \"%1\"").arg(combination.text));
  for (const std::uint16_t variant : LockVariants()) {
    const auto mask = static_cast<std::uint16_t>(combination.modifiers | variant);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root_, mask, combination.keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (!error) {
      combination.grabbed.push_back(variant);
      continue;
    }
    // Another program holds this combination: it keeps it whole, so give back what we took of it.
    const std::uint8_t code = error->error_code;
    Ungrab(combination);
    if (code == kBadAccess) return false;
    throw Failure(QStringLiteral("The key combination could not be registered (X error %1)").arg(code));
  }
  return true;
}

// Sends unchecked requests that the caller flushes. Clearing grabbed makes a second Ungrab do
// nothing.
void XcbHotKeys::Ungrab(Combination &combination) {
  for (const std::uint16_t variant : combination.grabbed)
    xcb_ungrab_key(connection_, combination.keycode, root_,
                   static_cast<std::uint16_t>(combination.modifiers | variant));
  combination.grabbed.clear();
}

// Fills in the default first, then looks up chosen_ by the original flags and key. With no entry,
// the default stands. An entry whose chosen is empty switches the combination off, giving false. A
// chosen key missing from this keyboard falls back to the default, with a warning.
bool XcbHotKeys::Choose(unsigned modifiers, char key, Combination &combination) const {
  const QKeyCombination fallback = DefaultCombination(modifiers, key);
  combination.modifiers = ToXModifiers(modifiers);
  combination.keysym = KeysymOf(fallback.key());
  combination.text = TextOf(fallback);
  const auto choice = std::find_if(chosen_.begin(), chosen_.end(),
                                   [&](const ChosenHotKey &c) { return c.modifiers == modifiers && c.key == key; });
  if (choice == chosen_.end()) return true;
  if (!choice->chosen) {
    qCInfo(lcHotKeys).noquote() << "Global hot keys:" << combination.text << "is switched off in the settings";
    return false;
  }
  const std::uint32_t keysym = KeysymOf(choice->chosen->key());
  if (KeycodeOf(keysym) == 0) {
    qCWarning(lcHotKeys).noquote() << "Global hot keys: this keyboard has no key for" << TextOf(*choice->chosen)
                                   << "from the settings;" << combination.text << "is used";
    return true;
  }
  combination.modifiers = ToXModifiers(choice->chosen->keyboardModifiers());
  combination.keysym = keysym;
  combination.text = TextOf(*choice->chosen);
  return true;
}

// Any earlier grab for this id is dropped first, so re-registering replaces it. A Failure from
// Grab propagates after the old grab is already gone. Restarting the report timer on every call
// yields one Report after the last registration in the tick.
bool XcbHotKeys::Register(std::uint32_t id, unsigned modifiers, char key) {
  if (!connection_) return false;
  if (auto old = combinations_.find(id); old != combinations_.end()) {
    Ungrab(old->second);
    combinations_.erase(old);
  }
  Combination combination;
  // Switched off: the key stays with other programs, and nothing is refused.
  if (!Choose(modifiers, key, combination)) return true;
  const bool held = Grab(combination);
  // Flushing sends the buffered requests now, rather than at the next event loop pass.
  xcb_flush(connection_);
  if (held) {
    combinations_[id] = combination;
    taken_ << combination.text;
  } else {
    refused_ << combination.text;
  }
  reportTimer_.start();
  return held;
}

// The lists are cleared before the emit, so registrations made by a handler start a new batch.
// Kind is Taken even when every key was refused.
void XcbHotKeys::Report() {
  if (taken_.isEmpty() && refused_.isEmpty()) return;
  if (!taken_.isEmpty())
    qCInfo(lcHotKeys).noquote() << "Global hot keys: X11 grabs hold" << taken_.join(QStringLiteral(", "));
  if (!refused_.isEmpty())
    qCWarning(lcHotKeys).noquote() << "Global hot keys: held by other programs:" << refused_.join(QStringLiteral(", "));
  HotKeyNotice notice{HotKeyNotice::Kind::Taken, QStringLiteral("x11"), taken_, refused_};
  taken_.clear();
  refused_.clear();
  emit Told(notice);
}

// If nothing moved, the grabs stay. Otherwise every grab is released and taken again. A
// combination now held by another program or missing from the layout is erased from combinations_,
// so its presses no longer match, and it does not appear in Told.
void XcbHotKeys::Regrab() {
  if (!connection_) return;
  // Switching between keyboards (XTEST, a second keyboard) also announces a change: when every key and
  // NumLock keep their keys, keep the grabs, since between a release and a new grab a press would be lost.
  const std::uint16_t oldNumLock = numLockMask_;
  ReadKeyboard();
  bool same = numLockMask_ == oldNumLock;
  for (const auto &[id, combination] : combinations_)
    same = same && KeycodeOf(combination.keysym) == combination.keycode;
  if (same) return;
  for (auto &[id, combination] : combinations_) Ungrab(combination);
  for (auto it = combinations_.begin(); it != combinations_.end();) {
    bool held = false;
    try {
      held = Grab(it->second);
    } catch (const Failure &) {
      // The new layout lacks the key: the combination is gone until the program restarts.
    }
    // erase returns the next iterator, so the loop advances either way.
    it = held ? std::next(it) : combinations_.erase(it);
  }
  xcb_flush(connection_);
}

// Masking with 0x7f drops the flag marking events sent by another client. A press matches on
// keycode and modifiers with the lock bits masked out. For example, Ctrl+Shift+X pressed with
// NumLock on Mod2 arrives as CONTROL|SHIFT|MOD_2 and compares as CONTROL|SHIFT. Only the first
// matching id fires.
bool XcbHotKeys::HandleEvent(const void *rawEvent) {
  const auto *event = static_cast<const xcb_generic_event_t *>(rawEvent);
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == XCB_KEY_PRESS) {
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const auto state = static_cast<std::uint16_t>(press->state & kRelevantMask);
    for (const auto &[id, combination] : combinations_) {
      if (combination.keycode != press->detail || combination.modifiers != state) continue;
      emit HotKeyPressed(id);
      return true;
    }
    return false;
  }
  // A core MappingNotify counts unless it concerns the pointer. An XKB event counts only when its
  // subtype, which xcb exposes as pad0, announces a new keyboard or map.
  const bool mappingChanged =
      (type == XCB_MAPPING_NOTIFY &&
       reinterpret_cast<const xcb_mapping_notify_event_t *>(event)->request != XCB_MAPPING_POINTER) ||
      (xkbFirstEvent_ != 0 && type == xkbFirstEvent_ &&
       (event->pad0 == kXkbNewKeyboardNotify || event->pad0 == kXkbMapNotify));
  if (mappingChanged && !combinations_.empty()) {
    if (filterInstalled_) {
      // A layout change comes as a burst of notifications; grab once after the burst.
      regrabTimer_.start();
    } else {
      Regrab();
    }
  }
  // Mapping events return false, so Qt still handles them itself.
  return false;
}

// Only xcb events are examined; any other event type passes untouched.
bool XcbHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  return HandleEvent(message);
}

}  // namespace tallowick
