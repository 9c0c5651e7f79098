// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/AppIcon.h"

#include "desktop/Form1Ui.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

namespace tallowick {

namespace {

// A 64-pixel transparent square with a blue rounded square inset 2 pixels and a white bold "M"
// centred on it.
QIcon DrawnIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x5f, 0xbf));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(2, 2, 60, 60, 12, 12);
  painter.setPen(Qt::white);
  painter.setFont(ArialBold(30));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("M"));
  return QIcon(pixmap);
}

}  // namespace

QIcon LoadAppIcon(const QString &programFolder) {
  const QString file = programFolder + QStringLiteral("/tallowick.png");
  const QIcon icon = QFile::exists(file) ? QIcon(file) : QIcon();
  // A missing file leaves the icon null, and any null icon falls back to the drawn one.
  return icon.isNull() ? DrawnIcon() : icon;
}

}  // namespace tallowick
