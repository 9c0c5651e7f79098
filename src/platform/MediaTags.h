// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a sound file says about itself: title, artist, album and the like, read in the background.
#include <QObject>
#include <QString>

namespace tallowick {

// Empty fields are not in the file.
struct MediaTags {
  QString title;
  QString artist;
  QString album;
  QString comment;
  QString genre;
  bool operator==(const MediaTags &) const = default;
};

class IMediaTags : public QObject {
  Q_OBJECT
 public:
  // Starts reading the file's tags; TagsRead follows on this object's thread, also when the file has none or
  // cannot be read.
  virtual void Request(const QString &path) = 0;

 signals:
  void TagsRead(const QString &path, const tallowick::MediaTags &tags);
};

}  // namespace tallowick
