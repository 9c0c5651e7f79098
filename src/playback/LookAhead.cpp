// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/LookAhead.h"

#include <QFileInfo>
#include <algorithm>

namespace tallowick {

bool IsPresentFile(IFileSystem &files, const QString &path) {
  // Hidden files are dot-files here; like a folder or a device they do not count as a file to play.
  return files.IsExistingFile(path) && !QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

LookAhead::LookAhead(clsMusic &player, Playlist &list, IFileSystem &files, IRandom &random, SoundSettings &sound,
                     std::function<TrackEnding()> basis, QObject *parent)
    : QObject(parent),
      player_(player),
      list_(list),
      files_(files),
      random_(random),
      sound_(sound),
      basis_(std::move(basis)) {
  // The sound in force decides whether the next file can follow without a gap.
  connect(&sound_, &SoundSettings::SettingsChanged, this, &LookAhead::SoundChanged);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
    if (!IsPresentFile(files_, path)) FileGone(path);
  });
  chooseSoon_.setSingleShot(true);
  chooseSoon_.setInterval(100);
  connect(&chooseSoon_, &QTimer::timeout, this, [this] {
    if (!chooseWhenQuiet_) return;
    chooseWhenQuiet_ = false;
    ChooseAgain();
  });
}

void LookAhead::ChooseAgain() {
  chooseWhenQuiet_ = false;
  Forget();
  Queue();
}

void LookAhead::ChooseSoon() {
  if (!chooseSoon_.isActive()) {
    ChooseAgain();
    chooseSoon_.start();
    return;
  }
  // Within the quiet time: nothing chosen before the change may follow, and the choice is made at its end.
  if (!followers_.isEmpty()) Withdraw();
  chooseWhenQuiet_ = true;
}

void LookAhead::Forget() {
  followers_.clear();
  handedOver_ = 0;
  Watch();
}

void LookAhead::Withdraw() {
  Forget();
  player_.QueueNext({});
}

void LookAhead::ChooseForNewFile() { Choose(true); }

void LookAhead::Queue() {
  Choose(false);
  // Also when none can follow: a file already on its way is then no longer wanted. The choice stays the choice.
  player_.QueueNext(Paths());
}

int LookAhead::TakeDrawnFollower() {
  if (followers_.isEmpty() || chooseWhenQuiet_) return 0;
  const Chosen &first = followers_.first();
  if (first.from != list_.SelectedPosition() || first.entry > list_.Count() || list_.ViewAt(first.entry) != first.path)
    return 0;
  const int entry = first.entry;
  followers_.removeFirst();
  handedOver_ = std::max(0, handedOver_ - 1);
  Watch();
  return entry;
}

int LookAhead::AdoptHeard(const QString &path) {
  if (followers_.isEmpty() || followers_.first().path != path || followers_.first().entry > list_.Count() ||
      list_.ViewAt(followers_.first().entry) != path) {
    Forget();
    return 0;
  }
  const int entry = followers_.takeFirst().entry;
  handedOver_ = std::max(0, handedOver_ - 1);
  Watch();
  return entry;
}

void LookAhead::HandedOver(const QString &path) {
  // One more on its way: the next must be queued before this one is read whole, which for a short file is soon.
  if (handedOver_ >= followers_.size() || followers_[handedOver_].path != path) return;
  ++handedOver_;
  Queue();
}

QList<int> LookAhead::Entries() const {
  QList<int> entries;
  for (const Chosen &chosen : followers_) entries << chosen.entry;
  return entries;
}

QStringList LookAhead::Paths() const {
  QStringList paths;
  for (const Chosen &chosen : followers_) {
    if (!chosen.present) break;
    paths << chosen.path;
  }
  return paths;
}

void LookAhead::SoundChanged() {
  // The files chosen stay chosen; only another speed keeps them from following gaplessly.
  if (sound_.SpeedInForce() != 1.0)
    Withdraw();
  else if (followers_.isEmpty())
    Queue();
}

void LookAhead::Choose(bool forNewFile) {
  // Another speed is set anew for each file, which a file that follows without a gap would not get: the end of
  // the track then chooses.
  const bool canQueue = forNewFile ? player_.CanQueueForNewFile() : player_.CanQueueNext();
  if (!canQueue || sound_.SpeedInForce() != 1.0) return Forget();
  // What the end-of-track check would find after each follower has started.
  TrackEnding ending = basis_();
  const auto fromFollower = [&ending](int entry) {
    ending.entry = entry;
    ending.request = 0;
    ending.playSelectedNext = false;
  };
  if (!followers_.isEmpty()) fromFollower(followers_.last().entry);
  const DrawEntry draw = [this](int n) { return EntryForDraw(random_.Next(), n); };
  while ((followers_.size() < kDepth + handedOver_ || CoveredAhead() < kLookAheadSeconds) &&
         followers_.size() < kMaxFollowers && (followers_.isEmpty() || followers_.last().present)) {
    const int entry = EntryAtTheEnd(ending, draw);
    if (entry == 0) break;
    const QString path = list_.TextAt(entry);
    followers_.append({entry, path, ending.entry, !path.isEmpty() && IsPresentFile(files_, path)});
    fromFollower(entry);
  }
  Watch();
}

// Seconds of sound chosen beyond the followers already on their way; a length not known counts as enough.
double LookAhead::CoveredAhead() const {
  double seconds = 0;
  for (qsizetype i = handedOver_; i < followers_.size(); ++i) {
    const auto length = player_.KnownLength(followers_[i].path);
    if (!length) return kLookAheadSeconds;
    seconds += *length;
  }
  return seconds;
}

void LookAhead::FileGone(const QString &path) {
  // The drawn entry stays the choice, absent: its end plays it the ordinary way, message included, as it would
  // have had nothing been chosen ahead. Drawing again would steer round a missing file the plain program meets.
  for (qsizetype i = 0; i < followers_.size(); ++i) {
    if (followers_[i].path != path) continue;
    followers_[i].present = false;
    followers_.resize(i + 1);
    handedOver_ = std::min(handedOver_, static_cast<int>(i));
    break;
  }
  Watch();
  player_.QueueNext(Paths());
}

void LookAhead::Watch() {
  QStringList wanted = Paths();
  wanted.removeDuplicates();
  const QStringList watched = watcher_.files();
  QStringList gone;
  for (const QString &path : watched)
    if (!wanted.contains(path)) gone << path;
  if (!gone.isEmpty()) watcher_.removePaths(gone);
  QStringList added;
  for (const QString &path : wanted)
    if (!watched.contains(path)) added << path;
  if (!added.isEmpty()) watcher_.addPaths(added);
}

}  // namespace tallowick
