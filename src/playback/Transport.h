// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's playback state and the procedures that choose, start and advance tracks: PlayTheFile,
// the four transport commands, the click on the list and the end-of-track check.
#include "app/HandlerGate.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/Notices.h"
#include "playback/LookAhead.h"
#include "playback/PlayOrder.h"
#include "playback/SoundSettings.h"
#include "playback/clsMusic.h"
#include "playlist/Playlist.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>

namespace tallowick {

class ReportingProcedure;

namespace caption {
inline const QString kStartPlaying = QStringLiteral("Start Playing (Ctrl+Shift+X)");
inline const QString kStopPlaying = QStringLiteral("Stop Playing (Ctrl+Shift+X)");
inline const QString kPause = QStringLiteral("Pause (Ctrl+Shift+C)");
inline const QString kResume = QStringLiteral("Resume (Ctrl+Shift+C)");
inline const QString kPrevious = QStringLiteral("Previous WAV (Ctrl+Shift+Z)");
inline const QString kNext = QStringLiteral("Next WAV (Ctrl+Shift+B)");
}  // namespace caption

namespace message {
inline const QString kNoFilesAdded = QStringLiteral("No files added.");
inline const QString kOpenOrSelectFirst = QStringLiteral("You must open or select a file first.");
inline const QString kFileDoesNotExist = QStringLiteral("File selected does not exists.");
inline const QString kStopPlayingFirst = QStringLiteral("Please stop playing first.");
inline const QString kStartPlayingFirst = QStringLiteral("Please start playing first.");
}  // namespace message

// What the transport needs of the main window.
class ITransportWindow {
 public:
  virtual ~ITransportWindow() = default;
  // False while the window is hidden in the tray.
  virtual bool IsWindowVisible() = 0;
  // The end-of-track check runs once, 100 ms from now (tmrTimer), unless it is already due. The check is
  // armed by whatever can change what it looks at, so a player at rest never wakes the program.
  virtual void ArmCheck() = 0;
};

// What a caller may know of playback, derived from the two captions that hold it.
enum class PlaybackState {
  Stopped,  // the Start/Stop button offers Start
  Playing,  // it offers Stop, and Pause/Resume offers Pause
  Paused,   // Pause/Resume offers Resume (also after a file the end-of-track check started under Start)
};

class Transport : public QObject {
  Q_OBJECT
 public:
  Transport(clsMusic &Player, Playlist &list, IMessageBoxes &boxes, IRandom &random, IFileSystem &files,
            SoundSettings &sound, HandlerGate &gate, QObject *parent = nullptr);

  // The list on screen and the window that shows it. Until they are attached the transport works without them:
  // nothing scrolls and the window counts as visible.
  void AttachScreen(IListView &view, ITransportWindow &window);
  void DetachScreen();

  PlaybackState State() const;
  // The Start/Stop button offers Stop: a Stop command would stop.
  bool StopOffered() const { return startStopCaption_ == caption::kStopPlaying; }

  bool IsPlaying() const { return isPlaying_; }
  bool PlaySelectedNext() const { return playSelectedNext_; }
  void SetPlaySelectedNext(bool value);
  int PlayRequestIndex() const { return playRequestIndex_; }
  void SetPlayRequestIndex(int position);
  QString StartStopCaption() const { return startStopCaption_; }
  QString PauseResumeCaption() const { return pauseResumeCaption_; }

  // The play order as the option buttons show it: "Play randomly" and "Play in order"; normally one is set.
  bool PlaysRandomly() const { return playsRandomly_; }
  bool PlaysInOrder() const { return playsInOrder_; }
  // Both at once, as the buttons stand after a click: what follows is chosen again once.
  void SetPlayOrder(bool randomly, bool inOrder);

  void PlayTheFile(bool GoBack, bool Navigate);
  // While one lives, the transport's messages go to notices instead of modal boxes: a command that comes from
  // outside the window (the media controls) must not open a box over whatever the user is doing.
  class MessagesTo {
   public:
    MessagesTo(Transport &transport, INotices &notices) : transport_(transport), before_(transport.notices_) {
      transport_.notices_ = &notices;
    }
    ~MessagesTo() { transport_.notices_ = before_; }
    MessagesTo(const MessagesTo &) = delete;
    MessagesTo &operator=(const MessagesTo &) = delete;

   private:
    Transport &transport_;
    INotices *before_;
  };
  // 1..n, uniformly.
  int RandomItemIndex(int n);
  // Entry i becomes the top row where the list can scroll that far, is selected and the list takes the focus.
  void ScrollToItem(int i);

  void StartOrStop();
  void PauseOrResume();
  void Previous();
  void Next();
  // The list has already made the clicked entry its selected entry.
  void EntryClicked();
  // The end-of-track check: a file that stands exactly at its end is followed by the next one.
  void CheckEndOfTrack();
  // The files watched for leaving the disk: those of the entries chosen to follow, and no others.
  QStringList WatchedFiles() const { return lookAhead_.WatchedFiles(); }
  // The entries chosen to follow the open file, in order.
  QList<int> ChosenFollowers() const { return lookAhead_.Entries(); }
  // The player's stream has reached its end: the check runs through the gate as soon as the caller has
  // returned, not at the next tick. Queued, because the caller may be the graph that the check replaces.
  void EndOfStream();
  // The file queued to follow without a gap is heard now: what the end-of-track check's PlayTheFile would have
  // done, except opening it.
  void NextStarted(const QString &path);
  // The first follower is on its way: one more is chosen and queued behind the others.
  void NextHandedOver(const QString &path);

 signals:
  void StartStopCaptionChanged(const QString &caption);
  void PauseResumeCaptionChanged(const QString &caption);
  // Follows the captions: emitted once for each change of State().
  void StateChanged(PlaybackState state);
  // PlayTheFile has opened a file in the player, with the sound settings applied.
  void FileOpened();
  // The open file's stream has reached its end; the end-of-track check runs next.
  void StreamEnded();

 private:
  void ChooseRandomEntry();
  // The selected entry is brought into view: scrolled to the top while the window shows, else just made visible.
  void ShowSelectedEntry(ReportingProcedure &proc);
  bool IsPresentFile(const QString &path);
  void ShowPlayMessage(const QString &text);
  // A box for the window's own paths, a notice for a command from outside.
  void Tell(const QString &text);
  void ForgetCheckMessages();
  // New or changed entries: the check may go on, and what follows is chosen again.
  void ListChanged();
  // What the end-of-track check would find if the open file ended now.
  TrackEnding Ending() const;
  void SetStartStopCaption(const QString &text);
  void SetPauseResumeCaption(const QString &text);
  void AnnounceState();

  clsMusic &player_;
  Playlist &list_;
  IListView *view_;
  IMessageBoxes &boxes_;
  INotices *notices_ = nullptr;
  IRandom &random_;
  IFileSystem &files_;
  SoundSettings &sound_;
  ITransportWindow *window_;
  HandlerGate &gate_;
  PlaybackState announced_ = PlaybackState::Stopped;

  bool isPlaying_ = false;
  bool playSelectedNext_ = true;
  int playRequestIndex_ = 0;
  QString startStopCaption_ = caption::kStartPlaying;
  QString pauseResumeCaption_ = caption::kPause;
  bool playsRandomly_ = true;
  bool playsInOrder_ = false;

  // Files opened so far: tells whether a check's PlayTheFile started one.
  int opens_ = 0;
  // The check's own PlayTheFile calls in progress: it never nests one inside another (one message at a time);
  // a command's message open does not hold it.
  int checkDepth_ = 0;
  bool calledByCheck_ = false;
  // The transport itself moves the selection: what follows is chosen by the same procedure.
  int selecting_ = 0;
  // Messages the check's PlayTheFile has shown since a file last started, by text and entry. Meeting one
  // again means the check is going round in circles; it then holds until the list or a command changes things.
  QSet<std::pair<QString, int>> checkMessages_;
  // Entries the check has failed to start since a file last started.
  QSet<int> failedEntries_;
  bool checkHeld_ = false;
  // What follows the open file without a gap; declared last, as it asks the state above for its basis.
  LookAhead lookAhead_;
};

}  // namespace tallowick
