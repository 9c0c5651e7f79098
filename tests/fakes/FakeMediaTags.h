// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tags a test sets per file, answered like the real reader: later, from the event loop, once per request.
#include "platform/MediaTags.h"

#include <QMap>
#include <QMetaObject>
#include <QStringList>

namespace tallowick::test {

class FakeMediaTags : public IMediaTags {
 public:
  void Request(const QString &path) override {
    requests << path;
    if (!answers) return;
    const MediaTags answer = tags.value(path);
    QMetaObject::invokeMethod(
        this, [this, path, answer] { emit TagsRead(path, answer); }, Qt::QueuedConnection);
  }
  QMap<QString, MediaTags> tags;
  QStringList requests;
  // Off, requests are never answered, as from a reader stuck on a slow disk.
  bool answers = true;
};

}  // namespace tallowick::test
