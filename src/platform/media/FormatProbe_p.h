// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file holds when it can be played, found without playing it: a follower cannot tell its length through
// the graph until a while after it is heard, one that cannot be played must not follow, and one in another
// sample format would make the output reconfigure in the middle of the stream. Found on a thread of its own,
// since a probe can take seconds, and kept while the file stays as it was.
#include <QByteArray>
#include <memory>

namespace tallowick::media {

struct SampleFormat {
  int rate = 0;
  int channels = 0;
  int depth = 0;
  bool operator==(const SampleFormat &) const = default;
};

struct Playable {
  double length = 0;
  SampleFormat format;
};

// What the probe can tell of a file without waiting for it.
struct ProbeAnswer {
  enum class Kind { Unknown, Unplayable, Playable };
  Kind kind = Kind::Unknown;
  Playable playable;  // when kind is Playable

  bool IsPlayable() const { return kind == Kind::Playable; }
  bool IsKnown() const { return kind != Kind::Unknown; }
};

class FormatProbe {
 public:
  // The one probe of the process: its answers are facts of the files, whoever asked.
  static FormatProbe &Shared();

  // Starts finding out in the background unless the answer is known; returns at once.
  void Request(const QByteArray &file, const QByteArray &uri);
  // The answer for the file as it is now on disk, without waiting: a rewritten file is unknown again.
  ProbeAnswer Known(const QByteArray &file);
  // The same, reading a plain PCM header at once when no answer is there yet: a small read of a file about to be
  // played anyway, never the discoverer's pre-roll.
  ProbeAnswer KnownOrHeader(const QByteArray &file);

  struct Impl;

 private:
  FormatProbe();
  ~FormatProbe();
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallowick::media
