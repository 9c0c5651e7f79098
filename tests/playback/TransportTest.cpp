// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/TransportRig.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <ostream>

namespace tallowick::test {
namespace {

// These are the states a case starts in; Reach builds each one from a fresh rig with real
// transport commands.
enum class From { Idle, Playing, Paused };
enum class Event { StartStop, PauseResume, Previous, Next, EndOfTrack, ClickThird };

// This is one row of the transition table: the starting state, the event, and everything expected
// afterwards.
struct TransitionCase {
  const char *name;
  From from;
  Event event;
  QString pushButton1;
  QString pushButton4;
  bool isPlaying;
  // An empty message means the event must show no box at all.
  QString message = {};
  int opened = 0;  // entry opened by the event, 0 for none
  // This is the player state expected after the event; rows that stop or never start leave it at
  // the stopped default.
  int playerState = kPlayerStopped;
  // This is the entry the transport holds as a pending play request afterwards; 0 means none,
  // which is the case for every row except a click while playing or paused.
  int requestAfter = 0;
};

// Playing is one StartOrStop from idle, and Paused adds PauseOrResume, so both start on entry 1 of
// the in-order list.
void Reach(Rig &rig, From from) {
  if (from == From::Idle) return;
  rig.transport.StartOrStop();
  if (from == From::Paused) rig.transport.PauseOrResume();
}

void Fire(Rig &rig, Event event) {
  switch (event) {
    case Event::StartStop:
      rig.transport.StartOrStop();
      break;
    case Event::PauseResume:
      rig.transport.PauseOrResume();
      break;
    case Event::Previous:
      rig.transport.Previous();
      break;
    case Event::Next:
      rig.transport.Next();
      break;
    case Event::EndOfTrack:
      // Only a file that is running reaches its end; a paused one stays where it is.
      if (rig.media.current && rig.Player.State() == kPlayerPlaying)
        rig.media.current->position = rig.media.current->duration;
      // The check runs even when nothing is at its end, so the idle and paused rows show it
      // changes nothing there.
      rig.transport.CheckEndOfTrack();
      break;
    case Event::ClickThird:
      // This selects entry 3 before the click, so the rows can tell whether the click played it,
      // queued it, or did nothing.
      rig.list.Select(3);
      rig.transport.EntryClicked();
      break;
  }
}

// googletest prints a failing parameter with this, so only the row's name appears and the QString
// fields are not dumped.
void PrintTo(const TransitionCase &c, std::ostream *os) { *os << c.name; }

class TransportStateMachine : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(TransportStateMachine, Transition) {
  const TransitionCase &c = GetParam();
  Rig rig(3);
  // In-order play makes Next, Previous and the end-of-track step land on fixed entries instead of
  // random draws.
  rig.InOrder();
  Reach(rig, c.from);
  // Messages raised while reaching the start state are cleared, so only the event's own box is
  // compared.
  rig.boxes.shown.clear();
  // Only files opened by the event are checked: everything up to this count is sliced off by mid.
  const int openedBefore = static_cast<int>(rig.Opened().size());

  Fire(rig, c.event);

  EXPECT_EQ(rig.transport.StartStopCaption(), c.pushButton1);
  EXPECT_EQ(rig.transport.PauseResumeCaption(), c.pushButton4);
  // The rig copies each caption signal into these fields, so this checks that a signal was sent as
  // well as the getter's value.
  EXPECT_EQ(rig.pushButton1, c.pushButton1) << "the button mirrors the caption";
  EXPECT_EQ(rig.pushButton4, c.pushButton4);
  EXPECT_EQ(rig.transport.IsPlaying(), c.isPlaying);
  EXPECT_EQ(rig.boxes.Texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
  const QStringList opened = rig.Opened().mid(openedBefore);
  EXPECT_EQ(opened, c.opened ? QStringList{QStringLiteral("open ") + Track(c.opened)} : QStringList());
  EXPECT_EQ(rig.Player.State(), c.playerState);
  EXPECT_EQ(rig.transport.PlayRequestIndex(), c.requestAfter);
}

using namespace caption;

// From entry 1 with three entries, Next opens 2 and Previous opens 3, wrapping to the last. A
// click while playing or paused stops the player and records entry 3 as a request instead of
// opening it, while a click from idle opens it at once.
const TransitionCase kTransitions[] = {
    {.name = "IdleStart",
     .from = From::Idle,
     .event = Event::StartStop,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 1,
     .playerState = kPlayerPlaying},
    {.name = "IdlePause",
     .from = From::Idle,
     .event = Event::PauseResume,
     .pushButton1 = kStartPlaying,
     .pushButton4 = kPause,
     .isPlaying = false,
     .message = message::kStartPlayingFirst},
    {.name = "IdlePrevious",
     .from = From::Idle,
     .event = Event::Previous,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 3,
     .playerState = kPlayerPlaying},
    {.name = "IdleNext",
     .from = From::Idle,
     .event = Event::Next,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 2,
     .playerState = kPlayerPlaying},
    {.name = "IdleTick",
     .from = From::Idle,
     .event = Event::EndOfTrack,
     .pushButton1 = kStartPlaying,
     .pushButton4 = kPause,
     .isPlaying = false},
    {.name = "IdleClick",
     .from = From::Idle,
     .event = Event::ClickThird,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 3,
     .playerState = kPlayerPlaying},
    {.name = "PlayingStop",
     .from = From::Playing,
     .event = Event::StartStop,
     .pushButton1 = kStartPlaying,
     .pushButton4 = kPause,
     .isPlaying = false},
    {.name = "PlayingPause",
     .from = From::Playing,
     .event = Event::PauseResume,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kResume,
     .isPlaying = true,
     .playerState = kPlayerPaused},
    {.name = "PlayingPrevious",
     .from = From::Playing,
     .event = Event::Previous,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 3,
     .playerState = kPlayerPlaying},
    {.name = "PlayingNext",
     .from = From::Playing,
     .event = Event::Next,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 2,
     .playerState = kPlayerPlaying},
    {.name = "PlayingEndOfTrack",
     .from = From::Playing,
     .event = Event::EndOfTrack,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 2,
     .playerState = kPlayerPlaying},
    {.name = "PlayingClick",
     .from = From::Playing,
     .event = Event::ClickThird,
     .pushButton1 = kStartPlaying,
     .pushButton4 = kPause,
     .isPlaying = false,
     .requestAfter = 3},
    {.name = "PausedResume",
     .from = From::Paused,
     .event = Event::PauseResume,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .playerState = kPlayerPlaying},
    {.name = "PausedPrevious",
     .from = From::Paused,
     .event = Event::Previous,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 3,
     .playerState = kPlayerPlaying},
    {.name = "PausedNext",
     .from = From::Paused,
     .event = Event::Next,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kPause,
     .isPlaying = true,
     .opened = 2,
     .playerState = kPlayerPlaying},
    {.name = "PausedStop",
     .from = From::Paused,
     .event = Event::StartStop,
     .pushButton1 = kStartPlaying,
     .pushButton4 = kPause,
     .isPlaying = false},
    {.name = "PausedTickNeverAdvances",
     .from = From::Paused,
     .event = Event::EndOfTrack,
     .pushButton1 = kStopPlaying,
     .pushButton4 = kResume,
     .isPlaying = true,
     .playerState = kPlayerPaused},
    {.name = "PausedClick",
     .from = From::Paused,
     .event = Event::ClickThird,
     .pushButton1 = kStartPlaying,
     .pushButton4 = kPause,
     .isPlaying = false,
     .requestAfter = 3},
};

// The name generator uses each row's name, so a failure reads as
// Table/TransportStateMachine.Transition/IdleStart rather than a bare index.
INSTANTIATE_TEST_SUITE_P(Table, TransportStateMachine, ::testing::ValuesIn(kTransitions),
                         [](const auto &row) { return std::string(row.param.name); });

// With no entries, the first press shows kNoFilesAdded yet still flips the caption to Stop with
// nothing playing; the second press flips it back without another box.
TEST(TransportSequence, StartWithAnEmptyListStillFlipsTheCaption) {
  Rig rig(0);
  rig.transport.StartOrStop();
  EXPECT_EQ(rig.boxes.Texts(), QStringList{message::kNoFilesAdded});
  EXPECT_EQ(rig.pushButton1, kStopPlaying);
  EXPECT_FALSE(rig.transport.IsPlaying());

  rig.transport.StartOrStop();
  EXPECT_EQ(rig.boxes.shown.size(), 1u);
  EXPECT_EQ(rig.pushButton1, kStartPlaying);
}

// The first start plays the selected entry 2, the second stops, and the third opens entry 3
// instead of replaying 2.
TEST(TransportSequence, FirstStartPlaysTheSelectedEntryAndALaterStartStepsOn) {
  Rig rig(3);
  rig.InOrder();
  rig.list.Select(2);
  rig.transport.StartOrStop();
  rig.transport.StartOrStop();
  rig.transport.StartOrStop();
  EXPECT_EQ(rig.Opened(), QStringList({QStringLiteral("open ") + Track(2), QStringLiteral("open ") + Track(3)}));
}

TEST(TransportSequence, AClickWhilePlayingStopsAndTheNextStartPlaysTheClickedEntry) {
  Rig rig(6);
  rig.Randomly();
  // In random order a draw of 0.0 picks entry 1, so the first start ignores the selected entry 2.
  rig.fakeRandom.values = {0.0};
  rig.list.Select(2);
  rig.transport.StartOrStop();
  ASSERT_EQ(rig.Playing(), Track(1));

  rig.list.Select(5);
  rig.transport.EntryClicked();
  EXPECT_EQ(rig.pushButton1, kStartPlaying);
  EXPECT_EQ(rig.Player.State(), kPlayerStopped);

  // The start after a click plays the clicked entry instead of drawing, then clears the request
  // back to 0.
  rig.transport.StartOrStop();
  EXPECT_EQ(rig.Playing(), Track(5));
  EXPECT_EQ(rig.transport.PlayRequestIndex(), 0);
}

// A stopped graph left at its end still advances on the check, so entry 2 plays while the caption
// still reads Start; StartOrStop then refuses with kStopPlayingFirst, and Next brings the caption
// back in step.
TEST(TransportSequence, AStoppedFileAtItsEndAdvancesUnderTheStartCaption) {
  Rig rig(3);
  rig.InOrder();
  rig.transport.StartOrStop();
  rig.transport.StartOrStop();
  rig.media.current->position = rig.media.current->duration;

  rig.transport.CheckEndOfTrack();
  EXPECT_EQ(rig.Playing(), Track(2));
  EXPECT_TRUE(rig.transport.IsPlaying());
  EXPECT_EQ(rig.pushButton1, kStartPlaying);

  rig.transport.StartOrStop();
  EXPECT_EQ(rig.boxes.Texts(), QStringList{message::kStopPlayingFirst});
  EXPECT_EQ(rig.Playing(), Track(2));

  rig.transport.Next();
  EXPECT_EQ(rig.pushButton1, kStopPlaying);
  EXPECT_EQ(rig.Playing(), Track(3));
}

TEST(TransportSequence, ResumeAtTheEndRestartsTheFile) {
  Rig rig(2);
  rig.transport.StartOrStop();
  rig.transport.PauseOrResume();
  rig.media.current->position = rig.media.current->duration;
  // Earlier calls are cleared so the comparison holds only what resume sends: a seek to 0, then
  // run.
  rig.media.calls.clear();
  rig.transport.PauseOrResume();
  EXPECT_EQ(rig.media.calls, QStringList({QStringLiteral("position 0"), QStringLiteral("run")}));
}

TEST(ListClick, DoesNothingOnAnEmptyListOrWithoutASelection) {
  for (int entries : {0, 3}) {
    Rig rig(entries);
    // Select(0) leaves no entry selected, in both the empty list and the three-entry one.
    rig.list.Select(0);
    rig.transport.SetPlaySelectedNext(false);
    rig.transport.EntryClicked();
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.pushButton1, kStartPlaying);
    EXPECT_EQ(rig.transport.PlayRequestIndex(), 0);
    EXPECT_FALSE(rig.transport.PlaySelectedNext());
    // No reseed means the click never reached a random draw.
    EXPECT_EQ(rig.fakeRandom.reseeds, 0);
  }
}

TEST(ListClick, FromIdlePlaysTheClickedEntryWhateverThePlayOrder) {
  Rig rig(5);
  rig.Randomly();
  // The draw of 0.9 would pick another entry, so playing entry 3 shows the click bypasses the
  // random order.
  rig.fakeRandom.values = {0.9};
  rig.list.Select(3);
  rig.transport.EntryClicked();
  EXPECT_EQ(rig.Playing(), Track(3));
  EXPECT_EQ(rig.list.SelectedPosition(), 3);
}

TEST(ListClick, ClearingTheListDropsTheRequest) {
  Rig rig(5);
  rig.transport.StartOrStop();
  rig.list.Select(4);
  rig.transport.EntryClicked();
  ASSERT_EQ(rig.transport.PlayRequestIndex(), 4);
  // Clearing the list must drop the pending request, since its index would no longer name an
  // entry.
  rig.list.Clear();
  EXPECT_EQ(rig.transport.PlayRequestIndex(), 0);
}

TEST(EndOfTrackCheck, AdvancesOnlyAFileExactlyAtItsEnd) {
  struct Case {
    const char *name;
    double duration;
    double position;
    bool advances;
  };
  // Only a position equal to the duration counts as the end: 1e-9 short does not advance, and a
  // graph that never rendered has no end to reach.
  for (const Case &c : {Case{"NotRendered", 0, 0, false}, Case{"Before", 10, 4, false},
                        Case{"JustBefore", 10, 10 - 1e-9, false}, Case{"AtEnd", 10, 10, true}}) {
    Rig rig(3);
    rig.InOrder();
    // An unrenderable track leaves the rig without a duration, so the NotRendered case also leaves
    // the position alone.
    if (c.duration == 0) rig.media.unrenderable.insert(Track(1));
    rig.transport.StartOrStop();
    if (c.duration != 0) rig.media.current->position = c.position;
    rig.transport.CheckEndOfTrack();
    EXPECT_EQ(rig.Playing(), c.advances ? Track(2) : Track(1)) << c.name;
    EXPECT_TRUE(rig.boxes.shown.empty()) << c.name;
  }
}

TEST(EndOfTrackCheck, AnUnrenderableFileStopsTheChainUntilNext) {
  Rig rig(3);
  rig.InOrder();
  // Entry 2 opens but cannot render, so the chain reaches it and then stalls there.
  rig.media.unrenderable.insert(Track(2));
  rig.transport.StartOrStop();
  rig.media.PutAtEnd();
  QCoreApplication::processEvents();
  ASSERT_EQ(rig.Playing(), Track(2));
  // Repeated checks on the unrenderable entry never move on; only the user's Next does.
  for (int i = 0; i < 3; ++i) rig.transport.CheckEndOfTrack();
  EXPECT_EQ(rig.Playing(), Track(2));
  rig.transport.Next();
  EXPECT_EQ(rig.Playing(), Track(3));
}

TEST(EndOfTrackCheck, EndOfStreamRunsTheCheckOnceTheGraphHasReturned) {
  Rig rig(3);
  rig.InOrder();
  rig.transport.StartOrStop();
  rig.media.PutAtEnd();
  EXPECT_EQ(rig.Playing(), Track(1)) << "the graph that reports its end is not replaced inside its own call";
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.Playing(), Track(2));
  EXPECT_EQ(rig.list.SelectedPosition(), 2);
}

TEST(EndOfTrackCheck, DoesNotEnterPlayTheFileWhileItsMessageIsOpen) {
  Rig rig(3);
  rig.InOrder();
  // Entry 2 is missing, so reaching the end of entry 1 raises kFileDoesNotExist.
  rig.files.regular.remove(Track(2));
  rig.transport.StartOrStop();
  int ticks = 0;
  // This runs while the box is open, re-entering the check and end-of-stream; the selection must
  // stay on 2, and ticks shows the box opened once.
  rig.boxes.whileOpen = [&] {
    ++ticks;
    for (int i = 0; i < 5; ++i) rig.transport.CheckEndOfTrack();
    rig.transport.EndOfStream();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.list.SelectedPosition(), 2);
  };
  rig.media.current->position = rig.media.current->duration;

  rig.transport.CheckEndOfTrack();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(rig.boxes.Texts(), QStringList{message::kFileDoesNotExist});
  EXPECT_EQ(rig.Playing(), Track(1));

  // Closed: the next tick moves on past the missing entry.
  rig.boxes.whileOpen = nullptr;
  // After the box has closed, the next tick skips the missing entry 2 and plays 3.
  rig.transport.CheckEndOfTrack();
  EXPECT_EQ(rig.Playing(), Track(3));
  EXPECT_EQ(rig.boxes.shown.size(), 1u);
}

TEST(EndOfTrackCheck, DoesNotRepeatAMessageForTheSameFinishedFile) {
  Rig rig(1);
  rig.transport.StartOrStop();
  rig.files.regular.remove(Track(1));
  rig.media.current->position = rig.media.current->duration;
  // Five checks on the same finished, missing file raise its message only once.
  for (int i = 0; i < 5; ++i) rig.transport.CheckEndOfTrack();
  EXPECT_EQ(rig.boxes.Texts(), QStringList{message::kFileDoesNotExist});

  // A command is the user's own: it answers again.
  rig.transport.Next();
  // Next is a user command, so it reports the missing file again, making two boxes.
  EXPECT_EQ(rig.boxes.shown.size(), 2u);
  rig.files.regular.insert(Track(1));
  rig.transport.Next();
  // Once the file exists again, Next reopens it: the start's open plus this one.
  EXPECT_EQ(rig.Opened().size(), 2);
}

TEST(EndOfTrackCheck, RandomOrderKeepsDrawingPastRepeatedFailuresAndHoldsOnlyWhenEveryEntryFailed) {
  // Draws of 0.4 and 0.8 pick entries 2 and 3 of three; 0.0 picks entry 1. Repeats come by chance.
  struct Case {
    const char *name;
    bool firstStaysPresent;
    QString playingAfter;
    QStringList messages;
  };
  const Case cases[] = {
      {"OnePlayableEntryLeft", true, Track(1), {message::kFileDoesNotExist, message::kFileDoesNotExist}},
      {"EveryEntryMissing",
       false,
       Track(1),
       {message::kFileDoesNotExist, message::kFileDoesNotExist, message::kFileDoesNotExist}},
  };
  for (const Case &c : cases) {
    Rig rig(3);
    rig.files.regular.remove(Track(2));
    rig.files.regular.remove(Track(3));
    rig.transport.StartOrStop();
    ASSERT_EQ(rig.Playing(), Track(1)) << c.name;
    if (!c.firstStaysPresent) rig.files.regular.remove(Track(1));
    rig.Randomly();
    // With entry 1 present, the draws give 2 and 3 (one message each), repeats of both (silent),
    // then 0.0 opens entry 1: two messages and two opens. With entry 1 missing too, 0.0 adds its
    // message and all three have failed, so the check holds on the first graph.
    rig.fakeRandom.values = {0.4, 0.8, 0.4, 0.8, 0.0, 0.4, 0.8};
    rig.media.current->position = rig.media.current->duration;
    // Twelve checks exceed the seven draws, so whatever follows shows the chain has settled or is
    // holding.
    for (int i = 0; i < 12; ++i) rig.transport.CheckEndOfTrack();
    EXPECT_EQ(rig.Information(), c.messages) << c.name << ": each entry's message once";
    EXPECT_EQ(rig.Opened().size(), c.firstStaysPresent ? 2 : 1) << c.name;
    EXPECT_EQ(rig.Playing(), c.playingAfter) << c.name;
    if (!c.firstStaysPresent) {
      const int reseeds = rig.fakeRandom.reseeds;
      rig.transport.CheckEndOfTrack();
      // The reseed count stands in for drawing: unchanged means the held check made no draw.
      EXPECT_EQ(rig.fakeRandom.reseeds, reseeds) << "held: the check no longer draws";
    }
  }
}

TEST(EndOfTrackCheck, AfterTheListWasEmptiedShowsNoFilesAddedOnceAndResumesWhenFilesArrive) {
  Rig rig(2);
  rig.InOrder();
  rig.transport.StartOrStop();
  // Clearing the list while entry 1 plays leaves its graph in place to reach its end with nothing
  // to advance to.
  rig.list.Clear();
  rig.media.current->position = rig.media.current->duration;
  for (int i = 0; i < 5; ++i) rig.transport.CheckEndOfTrack();
  // Five end checks on the emptied list show kNoFilesAdded only once.
  EXPECT_EQ(rig.boxes.Texts(), QStringList{message::kNoFilesAdded});

  rig.list.Append(Track(7));
  rig.files.regular.insert(Track(7));
  // The first check after a file arrives plays it at once, with no further box.
  rig.transport.CheckEndOfTrack();
  EXPECT_EQ(rig.Playing(), Track(7));
  EXPECT_EQ(rig.boxes.shown.size(), 1u);
}

}  // namespace
}  // namespace tallowick::test
