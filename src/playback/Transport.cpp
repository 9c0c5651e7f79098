// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/Transport.h"

#include "app/ErrorReport.h"
#include "playback/PlayOrder.h"

#include <QScopeGuard>
#include <algorithm>

namespace tallowick {

namespace {

// The screen before one is attached: nothing to scroll, and a window that counts as shown.
class NoListView : public IListView {
 public:
  void EnsureVisible(int) override {}
  int FirstVisiblePosition() override { return 0; }
  int RowHeightPixels() override { return 0; }
  void ScrollRows(int) override {}
  void SetFocus() override {}
  int EntryAt(int, int) override { return 0; }
};

class NoWindow : public ITransportWindow {
 public:
  bool IsWindowVisible() override { return true; }
  void ArmCheck() override {}
};

NoListView noListView;
NoWindow noWindow;

}  // namespace

Transport::Transport(clsMusic &player, Playlist &list, IMessageBoxes &boxes, IRandom &random, IFileSystem &files,
                     SoundSettings &sound, HandlerGate &gate, QObject *parent)
    : QObject(parent),
      player_(player),
      list_(list),
      view_(&noListView),
      boxes_(boxes),
      random_(random),
      files_(files),
      sound_(sound),
      window_(&noWindow),
      gate_(gate),
      lookAhead_(player, list, files, random, sound, [this] { return Ending(); }) {
  // A request names a position; after the list was emptied that position means another file or none.
  connect(&list_, &QAbstractItemModel::modelReset, this, [this] { playRequestIndex_ = 0; });
  // New or changed entries may end the circle that held the check, and give a finished file a successor.
  connect(&list_, &QAbstractItemModel::modelReset, this, &Transport::ListChanged);
  connect(&list_, &QAbstractItemModel::rowsInserted, this, &Transport::ListChanged);
  connect(&list_, &QAbstractItemModel::dataChanged, this, &Transport::ListChanged);
  // The selection is the current track: whatever moves it (arrow keys, a press that became a drag) changes
  // what follows it.
  connect(&list_, &Playlist::SelectionChanged, this, [this] {
    if (selecting_ == 0) lookAhead_.ChooseAgain();
  });
}

void Transport::PlayTheFile(bool GoBack, bool Navigate) {
  const bool byCheck = calledByCheck_;
  if (byCheck) ++checkDepth_;
  ++selecting_;
  const auto leave = qScopeGuard([this, byCheck] {
    if (byCheck) --checkDepth_;
    --selecting_;
  });
  if (!byCheck) ForgetCheckMessages();
  bool drawnAhead = false;
  ReportingProcedure proc(boxes_, loc::kPlayTheFile);

  proc.Step(100, [&] { random_.Reseed(); });
  if (proc.Test(102, [&] { return list_.Count() == 0; })) {
    proc.Step(178, [&] { ShowPlayMessage(message::kNoFilesAdded); });
    return;
  }
  proc.Step(104, [&] {
    if (Navigate) playSelectedNext_ = false;
  });

  if (proc.Test(106, [&] { return playRequestIndex_ != 0; })) {
    proc.Step(108, [&] { list_.Select(playRequestIndex_); });
    proc.Step(110, [&] { playRequestIndex_ = 0; });
  } else {
    bool random = false;
    proc.Step(112, [&] {
      random = playsRandomly_;
      if (!random) return;
      // Where the end of a track would draw, the draw made ahead for it is the draw: one draw per end of a track,
      // whether or not the file followed without a gap.
      const int drawn = !GoBack && !Navigate ? lookAhead_.TakeDrawnFollower() : 0;
      drawnAhead = drawn != 0;
      if (drawnAhead)
        list_.Select(drawn);
      else
        ChooseRandomEntry();
    });
    // With no entry selected there is nothing to step from; the empty path below then says so.
    if (!random && proc.Test(118, [&] { return playsInOrder_; }) &&
        proc.Test(120, [&] { return !playSelectedNext_; }) && list_.SelectedPosition() != 0) {
      const int k = list_.SelectedPosition();
      const int n = list_.Count();
      const auto step = [&] { list_.Select(StepInOrder(n, k, GoBack)); };
      if (proc.Test(122, [&] { return GoBack; })) {
        if (proc.Test(124, [&] { return k != 1; }))
          proc.Step(126, step);
        else
          proc.Step(128, step);
      } else {
        if (proc.Test(130, [&] { return k < n; }))
          proc.Step(132, step);
        else
          proc.Step(134, step);
      }
    }
  }

  proc.Step(136, [&] { playSelectedNext_ = false; });
  QString path;
  proc.Step(138, [&] {
    if (list_.SelectedPosition() != 0) path = list_.TextAt(list_.SelectedPosition());
  });
  ShowSelectedEntry(proc);

  // A command that ends in a message has moved the selection all the same: what follows the file still playing
  // is chosen from there, before the message waits for the user.
  const auto chooseFromHere = [&] {
    if (!byCheck) lookAhead_.ChooseAgain();
  };
  if (proc.Test(146, [&] { return path.isEmpty(); })) {
    chooseFromHere();
    proc.Step(176, [&] { ShowPlayMessage(message::kOpenOrSelectFirst); });
    return;
  }
  if (proc.Test(148, [&] { return !IsPresentFile(path); })) {
    chooseFromHere();
    proc.Step(174, [&] { ShowPlayMessage(message::kFileDoesNotExist); });
    return;
  }

  proc.Step(164, [&] { isPlaying_ = true; });
  proc.Step(166, [&] {
    ForgetCheckMessages();
    ++opens_;
    // The followers go with the file: a short file is read whole before it is heard. Those drawn after the one
    // that plays now stay drawn.
    if (!drawnAhead) lookAhead_.Forget();
    lookAhead_.ChooseForNewFile();
    player_.SetFileName(path, lookAhead_.Paths());
    sound_.ApplyToOpenedFile();
    emit FileOpened();
  });
  proc.Step(168, [&] { player_.SetPosition(0); });
  proc.Step(170, [&] { player_.Play(); });
  proc.Step(172, [&] { window_->ArmCheck(); });
}

void Transport::AttachScreen(IListView &view, ITransportWindow &window) {
  view_ = &view;
  window_ = &window;
}

void Transport::DetachScreen() {
  view_ = &noListView;
  window_ = &noWindow;
}

PlaybackState Transport::State() const {
  if (pauseResumeCaption_ == caption::kResume) return PlaybackState::Paused;
  if (startStopCaption_ == caption::kStopPlaying) return PlaybackState::Playing;
  return PlaybackState::Stopped;
}

void Transport::AnnounceState() {
  const PlaybackState now = State();
  if (now == announced_) return;
  announced_ = now;
  emit StateChanged(now);
}

int Transport::RandomItemIndex(int n) { return EntryForDraw(random_.Next(), n); }

void Transport::ChooseRandomEntry() {
  random_.Reseed();
  list_.Select(DrawAvoiding(list_.Count(), list_.SelectedPosition(), [this](int n) { return RandomItemIndex(n); }));
}

void Transport::ShowSelectedEntry(ReportingProcedure &proc) {
  const int selected = list_.SelectedPosition();
  if (selected == 0) return;
  if (proc.Test(140, [&] { return window_->IsWindowVisible(); }))
    proc.Step(144, [&] { ScrollToItem(selected); });
  else
    proc.Step(142, [&] { view_->EnsureVisible(selected); });
}

void Transport::ScrollToItem(int i) {
  const int top = view_->FirstVisiblePosition();
  view_->ScrollRows(i - top);
  list_.Select(i);
  view_->SetFocus();
}

bool Transport::IsPresentFile(const QString &path) { return tallowick::IsPresentFile(files_, path); }

void Transport::ShowPlayMessage(const QString &text) {
  if (calledByCheck_) {
    const int entry = list_.SelectedPosition();
    failedEntries_.insert(entry);
    const auto key = std::make_pair(text, entry);
    if (checkMessages_.contains(key)) {
      // In list order a repeat means the check has gone round the whole list. A random draw repeats by chance,
      // so it keeps drawing until every entry has failed.
      if (!playsRandomly_ || failedEntries_.size() >= std::max(list_.Count(), 1)) checkHeld_ = true;
      return;
    }
    checkMessages_.insert(key);
  }
  Tell(text);
}

void Transport::Tell(const QString &text) {
  if (notices_)
    notices_->Notify(text);
  else
    boxes_.Information(text);
}

void Transport::ForgetCheckMessages() {
  checkMessages_.clear();
  failedEntries_.clear();
  checkHeld_ = false;
}

void Transport::SetStartStopCaption(const QString &text) {
  if (startStopCaption_ == text) return;
  startStopCaption_ = text;
  emit StartStopCaptionChanged(text);
  AnnounceState();
}

void Transport::SetPauseResumeCaption(const QString &text) {
  if (pauseResumeCaption_ == text) return;
  pauseResumeCaption_ = text;
  emit PauseResumeCaptionChanged(text);
  AnnounceState();
}

void Transport::StartOrStop() {
  // A command changes what follows the open file.
  const int opensBefore = opens_;
  const auto chooseAgain = qScopeGuard([this, opensBefore] {
    if (opens_ == opensBefore) lookAhead_.ChooseAgain();
  });
  ReportingProcedure proc(boxes_, loc::kPushButton1);
  if (proc.Test(100, [&] { return startStopCaption_ != caption::kStopPlaying; })) {
    if (proc.Test(102, [&] { return isPlaying_; })) {
      proc.Step(110, [&] { Tell(message::kStopPlayingFirst); });
      return;
    }
    proc.Step(104, [&] { SetStartStopCaption(caption::kStopPlaying); });
    proc.Step(106, [&] { SetPauseResumeCaption(caption::kPause); });
    proc.Step(108, [&] { PlayTheFile(false, false); });
  } else {
    proc.Step(112, [&] { SetStartStopCaption(caption::kStartPlaying); });
    proc.Step(114, [&] { SetPauseResumeCaption(caption::kPause); });
    proc.Step(116, [&] { player_.StopPlaying(); });
    proc.Step(118, [&] { isPlaying_ = false; });
  }
}

void Transport::PauseOrResume() {
  // A command changes what follows the open file.
  const int opensBefore = opens_;
  const auto chooseAgain = qScopeGuard([this, opensBefore] {
    if (opens_ == opensBefore) lookAhead_.ChooseAgain();
  });
  ReportingProcedure proc(boxes_, loc::kPushButton4);
  if (proc.Test(100, [&] { return pauseResumeCaption_ == caption::kPause; })) {
    if (proc.Test(102, [&] { return !isPlaying_; })) {
      proc.Step(104, [&] { Tell(message::kStartPlayingFirst); });
      return;
    }
    proc.Step(106, [&] { player_.Pause(); });
    proc.Step(108, [&] { SetPauseResumeCaption(caption::kResume); });
  } else {
    proc.Step(110, [&] { SetPauseResumeCaption(caption::kPause); });
    proc.Step(112, [&] { player_.Play(); });
  }
}

void Transport::Previous() {
  ReportingProcedure proc(boxes_, loc::kPushButton6);
  proc.Step(100, [&] { PlayTheFile(true, true); });
  proc.Step(102, [&] { SetStartStopCaption(caption::kStopPlaying); });
  proc.Step(104, [&] { SetPauseResumeCaption(caption::kPause); });
}

void Transport::Next() {
  ReportingProcedure proc(boxes_, loc::kPushButton7);
  proc.Step(100, [&] { PlayTheFile(false, true); });
  proc.Step(102, [&] { SetStartStopCaption(caption::kStopPlaying); });
  proc.Step(104, [&] { SetPauseResumeCaption(caption::kPause); });
}

void Transport::EntryClicked() {
  if (list_.Count() == 0) return;
  const int selected = list_.SelectedPosition();
  if (selected == 0) return;
  playSelectedNext_ = true;
  playRequestIndex_ = selected;
  StartOrStop();
}

void Transport::CheckEndOfTrack() {
  if (checkDepth_ > 0 || checkHeld_) return;
  const double d = player_.duration();
  if (d == 0) return;
  if (player_.Position() != d) return;
  calledByCheck_ = true;
  const auto done = qScopeGuard([this] { calledByCheck_ = false; });
  const int opensBefore = opens_;
  PlayTheFile(false, false);
  // A message instead of a new file: the finished file still stands at its end, so look again in a moment, as
  // a check that ticked would (also when a message kept a nested check from running).
  if (opens_ == opensBefore && !checkHeld_) window_->ArmCheck();
}

void Transport::ListChanged() {
  ForgetCheckMessages();
  window_->ArmCheck();
  lookAhead_.ChooseSoon();
}

void Transport::SetPlayRequestIndex(int position) {
  playRequestIndex_ = position;
  lookAhead_.ChooseAgain();
}

void Transport::SetPlayOrder(bool randomly, bool inOrder) {
  playsRandomly_ = randomly;
  playsInOrder_ = inOrder;
  lookAhead_.ChooseAgain();
}

void Transport::SetPlaySelectedNext(bool value) {
  playSelectedNext_ = value;
  lookAhead_.ChooseAgain();
}

TrackEnding Transport::Ending() const {
  return {.count = list_.Count(),
          .entry = list_.SelectedPosition(),
          .request = playRequestIndex_,
          .playSelectedNext = playSelectedNext_,
          .randomly = playsRandomly_,
          .inOrder = playsInOrder_};
}

void Transport::NextHandedOver(const QString &path) { lookAhead_.HandedOver(path); }

void Transport::NextStarted(const QString &path) {
  // The choice was made ahead; if the list changed too late for the withdrawal to reach the player, the file
  // that is heard still becomes the open one, and the selection stays.
  const int entry = lookAhead_.AdoptHeard(path);
  ++selecting_;
  const auto leave = qScopeGuard([this] { --selecting_; });
  ReportingProcedure proc(boxes_, loc::kPlayTheFile);
  proc.Step(100, [&] { random_.Reseed(); });
  if (entry != 0) {
    proc.Step(108, [&] { list_.Select(entry); });
    proc.Step(110, [&] { playRequestIndex_ = 0; });
  }
  proc.Step(136, [&] { playSelectedNext_ = false; });
  if (entry != 0) ShowSelectedEntry(proc);
  proc.Step(164, [&] { isPlaying_ = true; });
  proc.Step(166, [&] {
    ForgetCheckMessages();
    ++opens_;
    player_.AdoptNext(path);
    emit FileOpened();
  });
  proc.Step(172, [&] { window_->ArmCheck(); });
  // At once, keeping the followers that may be on their way already: the file just started may be read whole soon.
  lookAhead_.Queue();
}

void Transport::EndOfStream() {
  QMetaObject::invokeMethod(
      this, [this] { gate_.Run([this] { CheckEndOfTrack(); }); }, Qt::QueuedConnection);
  emit StreamEnded();
}

}  // namespace tallowick
