// SPDX-License-Identifier: GPL-3.0-or-later
// A folder tree of 20,000 files in 2,000 folders, half of them WAV files, imported through ImportFolderTree
// into a playlist whose view is on screen, against `find TREE -iname '*.wav'` over the same tree.
#include "BenchSupport.h"
#include "desktop/PlaylistView.h"
#include "platform/PosixFileSystem.h"
#include "platform/QtEventProcessor.h"
#include "platform/StdRandom.h"
#include "platform/media/GstMediaService.h"
#include "playback/PlaybackSession.h"
#include "playlist/AddFolder.h"

#include <QtCore/qtestsupport_core.h>
#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <QProcess>

using namespace tallowick;
using namespace tallowick::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 20;
constexpr int kSubFolders = 99;  // 20 + 20 * 99 = 2,000 folders below the root
constexpr int kFilesPerFolder = 10;
constexpr int kWavFiles = (kTopFolders + kTopFolders * kSubFolders) * kFilesPerFolder / 2;

void FillFolder(const QString &folder) {
  QDir().mkpath(folder);
  for (int i = 0; i < kFilesPerFolder; ++i) {
    // Mixed case, since both sides match without regard to it.
    const QString name = i % 2 == 0 ? QStringLiteral("take %1.%2").arg(i).arg(i % 4 == 0 ? "wav" : "WAV")
                                    : QStringLiteral("notes %1.txt").arg(i);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
  }
}

const QString &Tree() {
  static QTemporaryDir dir;
  static const QString root = [] {
    if (!dir.isValid()) std::abort();
    const QString top = dir.path() + QStringLiteral("/tree");
    for (int t = 0; t < kTopFolders; ++t) {
      const QString folder = top + QStringLiteral("/artist %1").arg(t, 2, 10, QChar(u'0'));
      FillFolder(folder);
      for (int s = 0; s < kSubFolders; ++s) FillFolder(folder + QStringLiteral("/album %1").arg(s, 2, 10, QChar(u'0')));
    }
    return top;
  }();
  return root;
}

struct ImportRig {
  Playlist playlist;
  PlaylistView view{playlist};
  PosixFileSystem files;
  QtEventProcessor events;
  NoBoxes boxes;
  ImportRig() {
    view.resize(520, 300);
    view.show();
    PaintWatch(view.viewport()).Wait(5000);
  }
};

void BM_ImportFolderTree(benchmark::State &state) {
  const QString &tree = Tree();
  ImportRig rig;
  int changes = 0;
  QObject::connect(&rig.playlist, &QAbstractItemModel::rowsInserted, [&] { ++changes; });
  for (auto _ : state) {
    rig.playlist.Clear();
    Drain();
    changes = 0;
    const auto start = Clock::now();
    ImportFolderTree(FolderImportServices{rig.files, rig.events, rig.boxes, rig.playlist}, tree,
                     QStringLiteral("*.wav"));
    // What the import queued for the view is part of it.
    QCoreApplication::processEvents();
    state.SetIterationTime(SecondsSince(start));
    if (rig.playlist.Count() != kWavFiles) state.SkipWithError("the import missed files");
  }
  state.counters["entries"] = rig.playlist.Count();
  // How many times the view, and an accessibility bridge with it, heard of new entries in the last import.
  state.counters["changes"] = changes;
}
BENCHMARK(BM_ImportFolderTree)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_FindWav(benchmark::State &state) {
  const QString &tree = Tree();
  qsizetype lines = 0;
  for (auto _ : state) {
    QProcess find;
    const auto start = Clock::now();
    find.start(QStringLiteral("find"), {tree, QStringLiteral("-iname"), QStringLiteral("*.wav")});
    find.waitForFinished(60000);
    const QByteArray out = find.readAllStandardOutput();
    state.SetIterationTime(SecondsSince(start));
    lines = out.count('\n');
    if (find.exitCode() != 0 || lines != kWavFiles) state.SkipWithError("find did not list the tree");
  }
  state.counters["entries"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindWav)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same import into the list of a playback session in random order, with a track playing or not: every new
// entry makes the files to follow the playing one chosen again, and none of it may slow the import down.
struct SessionSettings : ISettingsStore {
  std::optional<QString> Read(const QString &) override { return std::nullopt; }
  void Write(const QString &, const QString &) override {}
};

void BM_ImportWhilePlayingRandomly(benchmark::State &state) {
  const bool playing = state.range(0) != 0;
  const QString &tree = Tree();
  static QTemporaryDir sounds;
  const QString track = sounds.filePath(QStringLiteral("long.wav"));
  QProcess sox;
  sox.start(QStringLiteral("sox"),
            {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), track, QStringLiteral("synth"),
             QStringLiteral("120"), QStringLiteral("sine"), QStringLiteral("440")});
  if (!sox.waitForFinished(60000) || sox.exitCode() != 0) return state.SkipWithError("sox could not make a track");
  GstMediaService media(QStringLiteral("fakesink sync=true"));
  SessionSettings settings;
  NoBoxes boxes;
  StdRandom random;
  PosixFileSystem files;
  QtEventProcessor events;
  PlaybackSession session({media, settings, boxes, random, files});
  PlaylistView view{session.List()};
  view.resize(520, 300);
  view.show();
  session.Transport().SetPlayOrder(true, false);
  for (auto _ : state) {
    session.List().Clear();
    session.List().Append(track);
    if (playing) {
      session.List().Select(1);
      session.Transport().EntryClicked();
      if (!QTest::qWaitFor([&] { return session.Player().Position() > 0.1; }, 5000))
        return state.SkipWithError("the track did not play");
    }
    Drain();
    const auto start = Clock::now();
    ImportFolderTree(FolderImportServices{files, events, boxes, session.List()}, tree, QStringLiteral("*.wav"));
    QCoreApplication::processEvents();
    state.SetIterationTime(SecondsSince(start));
    if (session.List().Count() != kWavFiles + 1) state.SkipWithError("the import missed files");
    if (playing) session.Transport().StartOrStop();
  }
}
BENCHMARK(BM_ImportWhilePlayingRandomly)
    ->ArgName("playing")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
