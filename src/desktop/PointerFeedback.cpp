// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/PointerFeedback.h"

#include "platform/Failure.h"

#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace tallowick {

namespace {

// A cursor file keeps its hot spot in the directory entry; the image reader drops it.
QPoint CursorHotSpot(const QString &path) {
  // Reads the fixed cursor-file header (reserved word, type word, image count) and the first
  // directory entry; in a cursor file that entry stores the hot spot x and y where an icon file
  // stores planes and bit count. Any failure yields the point (0,0).
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(22);
  // A file shorter than the header plus one entry, or one whose type is not 2 (cursor), gives no
  // hot spot.
  if (head.size() < 22 || head[2] != 2) return {};
  // Little-endian 16-bit value at the given offset, e.g. bytes 0x05 0x01 give 5 + 256 = 261.
  const auto word = [&](int at) {
    return static_cast<int>(static_cast<unsigned char>(head[at]) | (static_cast<unsigned char>(head[at + 1]) << 8));
  };
  return {word(10), word(12)};
}

}  // namespace

void PointerFeedback::SetMousePointer(int value) {
  // Returning on an unchanged value keeps repeated PointerOver calls from setting the window
  // cursor again.
  if (pointer_ == value) return;
  pointer_ = value;
  switch (value) {
    case kPointerBusy:
      window_.setCursor(Qt::WaitCursor);
      break;
    case kPointerHand:
      // Without a loaded hand picture, Qt's own pointing hand is used.
      window_.setCursor(hand_.value_or(QCursor(Qt::PointingHandCursor)));
      break;
    default:
      window_.unsetCursor();
      break;
  }
}

void PointerFeedback::LoadHandCursor(const QString &path) {
  const QPixmap picture(path);
  // The picture is checked before the header is read, so a bad file leaves the previous hand
  // cursor in place.
  if (picture.isNull()) throw Failure(QStringLiteral("Invalid picture"), kErrInvalidPicture);
  const QPoint hotSpot = CursorHotSpot(path);
  hand_ = QCursor(picture, hotSpot.x(), hotSpot.y());
}

void PointerFeedback::PointerOver(const QObject *control) {
  // The busy pointer stays until SetMousePointer is called with another value.
  if (pointer_ == kPointerBusy) return;
  const bool isButton = qobject_cast<const QPushButton *>(control) != nullptr;
  SetMousePointer(isButton ? kPointerHand : kPointerDefault);
}

}  // namespace tallowick
