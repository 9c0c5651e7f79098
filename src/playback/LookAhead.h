// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entries chosen ahead to follow the open file without a gap: which ones, the files watched for them, and
// when to choose them again.
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "playback/PlayOrder.h"
#include "playback/SoundSettings.h"
#include "playback/clsMusic.h"
#include "playlist/Playlist.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace tallowick {

// A regular file whose name does not start with a dot: the only kind PlayTheFile plays.
bool IsPresentFile(IFileSystem &files, const QString &path);

class LookAhead : public QObject {
  Q_OBJECT
 public:
  // basis gives what the end-of-track check would find if the open file ended now.
  LookAhead(clsMusic &player, Playlist &list, IFileSystem &files, IRandom &random, SoundSettings &sound,
            std::function<TrackEnding()> basis, QObject *parent = nullptr);

  // The basis changed: the followers are chosen again and queued in place of the old ones.
  void ChooseAgain();
  // The same for a burst of changes (an import): what was chosen is withdrawn at once, and the new choice is made
  // at most every so often.
  void ChooseSoon();
  // Drops the followers without telling the player: the file about to be opened takes its own.
  void Forget();
  // Extends the followers for the file about to be opened; Paths() go with it.
  void ChooseForNewFile();
  // Extends the followers and queues them; what cannot follow is not queued.
  void Queue();
  // In random order the draw made ahead for an end is that end's draw: the first follower, if it was drawn from
  // the entry selected now and its entry still holds its file. Returns its entry, or 0 with nothing taken.
  int TakeDrawnFollower();
  // The file heard now: its entry if it is the first follower and its entry still holds it. Otherwise 0, and
  // nothing chosen stands.
  int AdoptHeard(const QString &path);
  // The follower of that path is on its way: one more is chosen and queued behind the others.
  void HandedOver(const QString &path);

  // The chosen entries, in order.
  QList<int> Entries() const;
  // The files that can follow, in order, up to the first that cannot.
  QStringList Paths() const;
  // The files watched for leaving the disk: those of Paths(), and no others.
  QStringList WatchedFiles() const { return watcher_.files(); }

 private:
  // Each chosen entry keeps the selection it was chosen from. One that cannot play (missing, say) stays the
  // choice, and nothing is chosen past it: its end plays it the ordinary way.
  struct Chosen {
    int entry;
    QString path;
    int from;
    bool present;
  };
  void Choose(bool forNewFile);
  void Withdraw();
  void SoundChanged();
  void FileGone(const QString &path);
  double CoveredAhead() const;
  void Watch();

  // Two at least: a short file is read whole as soon as it starts, so its own follower must be there already.
  static constexpr qsizetype kDepth = 2;
  // Playbin reads a short follower whole as soon as it is handed over, and asks for the next at once: a run of
  // short files needs this much sound queued ahead, which the user-interface thread cannot top up in time.
  static constexpr double kLookAheadSeconds = 3.0;
  static constexpr qsizetype kMaxFollowers = 32;

  clsMusic &player_;
  Playlist &list_;
  IFileSystem &files_;
  IRandom &random_;
  SoundSettings &sound_;
  std::function<TrackEnding()> basis_;
  QList<Chosen> followers_;
  // How many of them are on their way in the player: the chain grows by one each time one is handed over.
  int handedOver_ = 0;
  // A follower that goes from the disk is chosen again, even when it was handed over already.
  QFileSystemWatcher watcher_;
  QTimer chooseSoon_;
  bool chooseWhenQuiet_ = false;
};

}  // namespace tallowick
