// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with a restored list of 100,000 entries against an empty one: start-up to the list's first
// paint, the close (save included) against a plain QSettings write of the same text, and "Clear List"
// against the same clear on a bare QTreeView over a QStringListModel.
#include "BenchSupport.h"
#include "desktop/Form1.h"
#include "desktop/PlaylistView.h"
#include "platform/PosixFileSystem.h"
#include "platform/QtEventProcessor.h"
#include "platform/StdRandom.h"
#include "platform/SteadyClock.h"
#include "platform/ThreadedSettingsStore.h"
#include "platform/media/GstMediaService.h"

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QStringListModel>
#include <QTimer>

#include <QTreeView>
#include <ctime>

using namespace tallowick;
using namespace tallowick::bench;
using Clock = std::chrono::steady_clock;

namespace {

const QStringList &Entries() {
  static const QStringList entries = LongListEntries();
  return entries;
}
const QString &StoredText() {
  static const QString text = ListText(Entries());
  return text;
}

// The services main() hands the window, except the ones that would open something of their own.
struct Services {
  NoBoxes boxes;
  PosixFileSystem files;
  // Nothing plays here; a synced fake sink keeps the audio server out of the figures.
  GstMediaService media{QStringLiteral("fakesink sync=true")};
  StdRandom random;
  SteadyClock clock;
  QtEventProcessor events;
  NoDialogs dialogs;
  NoShell shell;
  NoTray tray;
  NoHotKeys hotKeys;
};

Services &Shared() {
  static Services services;
  return services;
}

QString ProgramFolder() { return QStringLiteral(TALLOWICK_BIN_DIR); }

// One start of the window: the store is opened, Load() runs, the window is shown, and the list's viewport
// paints. Returns the seconds that took.
// Counts the ends instead of ending the benchmark.
struct CountedExit : IApplicationExit {
  void Exit(bool) override { ++ended; }
  int ended = 0;
};

struct StartedWindow {
  std::unique_ptr<ThreadedSettingsStore> store;
  std::unique_ptr<PlaybackSession> session;
  std::unique_ptr<Form1> form;
  CountedExit exit;

  double Start() {
    Services &s = Shared();
    const auto start = Clock::now();
    store = std::make_unique<ThreadedSettingsStore>();
    session = std::make_unique<PlaybackSession>(PlaybackServices{s.media, *store, s.boxes, s.random, s.files});
    form = std::make_unique<Form1>(Form1Services{*session, *store, s.boxes, s.files, s.clock, s.events, s.dialogs,
                                                 s.shell, s.tray, s.hotKeys, exit, ProgramFolder()});
    PaintWatch watch(form->ListView().viewport());
    form->Load();
    form->show();
    if (!watch.Wait()) {
      std::fprintf(stderr, "the list never painted\n");
      std::exit(3);
    }
    return SecondsSince(start);
  }
  ~StartedWindow() {
    form.reset();
    session.reset();
    store.reset();
    Drain();
  }
};

void BM_StartToFirstPaint(benchmark::State &state) {
  const bool full = state.range(0) != 0;
  int rows = 0;
  for (auto _ : state) {
    SettingsFolder folder(full ? StoredText() : QString());
    StartedWindow window;
    state.SetIterationTime(window.Start());
    rows = window.form->List().Count();
  }
  if (rows != (full ? kLongList : 0)) state.SkipWithError("the list was not restored");
  state.counters["entries"] = rows;
}
BENCHMARK(BM_StartToFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("full")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

QString AddedEntry() { return QStringLiteral("/home/user/Music/added at the end.wav"); }
QString ChangedText() { return StoredText() + AddedEntry() + kListSeparator; }

void BM_CloseWithSave(benchmark::State &state) {
  bool saved = true;
  for (auto _ : state) {
    SettingsFolder folder(StoredText());
    StartedWindow window;
    window.Start();
    // A changed list, so the close really rewrites the file (an unchanged value is not written again).
    window.form->List().Append(AddedEntry());
    Drain();
    const auto start = Clock::now();
    window.form->CloseProgram();
    state.SetIterationTime(SecondsSince(start));
    saved = saved && window.exit.ended == 1 && window.store->Read(key::kFiles).value_or(QString()) == ChangedText();
  }
  if (!saved) state.SkipWithError("the close did not save the list or did not end the program");
}
BENCHMARK(BM_CloseWithSave)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The UI thread's CPU time between two turns of its event loop, at worst, while a changed 100,000-entry list is
// saved in the background and the user goes on dragging entries; the baseline is the same loop over the same
// window with nothing changed and nothing saved. A 2 ms timer stands for the input the UI must answer. CPU time
// of the thread, not wall time: this machine's scheduler may pause any thread for tens of milliseconds, which
// says nothing about the program.
double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_LongestUiStallWhileTheListIsSaved(benchmark::State &state) {
  const bool saving = state.range(0) != 0;
  bool saved = true;
  for (auto _ : state) {
    SettingsFolder folder(StoredText());
    StartedWindow window;
    window.Start();
    Drain();
    Playlist &list = window.form->List();
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    double worst = 0;
    int swaps = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const double now = ThreadCpuSeconds();
      worst = std::max(worst, now - last);
      if (saving) {
        const qint64 ms = clock.elapsed();
        // A first drag, a pause that lets the save start, then dragging on while it is written.
        if (ms < 50 || (ms > 600 && ms < 1300)) {
          list.SwapEntries(1 + swaps % 50, 2 + swaps % 50);
          ++swaps;
        }
      }
      last = ThreadCpuSeconds();
    });
    last = ThreadCpuSeconds();
    tick.start();
    QEventLoop loop;
    QTimer::singleShot(2500, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    state.SetIterationTime(worst);
    if (saving) {
      window.store->Flush();
      saved = saved && window.store->Read(key::kFiles).value_or(QString()) == list.JoinedWithSeparator(kListSeparator);
    }
  }
  if (!saved) state.SkipWithError("the changed list never reached the store");
}
BENCHMARK(BM_LongestUiStallWhileTheListIsSaved)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("saving")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The floor for that save: the same changed text written with QSettings over the stored list.
void BM_PlainSettingsWrite(benchmark::State &state) {
  for (auto _ : state) {
    SettingsFolder folder(StoredText());
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merrowfen"),
                       QStringLiteral("Tallowick"));
    settings.beginGroup(QStringLiteral("Tallowick"));
    if (settings.value(key::kFiles).toString().size() != StoredText().size()) state.SkipWithError("not stored");
    const auto start = Clock::now();
    settings.setValue(key::kFiles, ChangedText());
    settings.sync();
    state.SetIterationTime(SecondsSince(start));
    if (settings.status() != QSettings::NoError) state.SkipWithError("QSettings could not write");
  }
}
BENCHMARK(BM_PlainSettingsWrite)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// "Clear List" as the button runs it, with the repaint that follows counted in.
void BM_ClearList(benchmark::State &state) {
  SettingsFolder folder{QString()};
  StartedWindow window;
  window.Start();
  for (auto _ : state) {
    window.form->List().AppendMany(Entries());
    window.form->List().Select(1);
    Drain();
    const auto start = Clock::now();
    window.form->PushButton11_Click();
    PaintWatch watch(window.form->ListView().viewport());
    watch.Wait(5000);
    state.SetIterationTime(SecondsSince(start));
    if (window.form->List().Count() != 0) state.SkipWithError("the list was not cleared");
  }
}
BENCHMARK(BM_ClearList)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_ClearPlainTreeView(benchmark::State &state) {
  QStringListModel model;
  QTreeView view;
  view.setUniformRowHeights(true);
  view.setModel(&model);
  view.resize(520, 300);
  view.show();
  for (auto _ : state) {
    model.setStringList(Entries());
    view.setCurrentIndex(model.index(0));
    Drain();
    const auto start = Clock::now();
    model.setStringList({});
    PaintWatch watch(view.viewport());
    watch.Wait(5000);
    state.SetIterationTime(SecondsSince(start));
  }
}
BENCHMARK(BM_ClearPlainTreeView)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
