// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tags of WAV files from their RIFF LIST/INFO chunk (INAM, IART, IPRD, ICMT, IGNR), as GStreamer's wavparse
// maps them to title, artist, album, comment and genre.
#include "platform/MediaTags.h"

#include <QThreadPool>

namespace tallowick {

// Reads the chunk headers only, never more than one INFO list; a file that is not RIFF WAVE, or is cut short,
// gives what was read before the fault.
MediaTags ReadRiffInfo(const QString &path);

class RiffInfoTags : public IMediaTags {
  Q_OBJECT
 public:
  RiffInfoTags();
  ~RiffInfoTags() override;
  void Request(const QString &path) override;

 private:
  // One reader: the files are asked for one at a time, and a slow disk must not hold up anything else.
  QThreadPool pool_;
};

}  // namespace tallowick
