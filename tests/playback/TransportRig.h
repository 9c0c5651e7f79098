// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transport with fakes all round: a playlist of files under /music played in order, a list view showing
// five rows, a player over fake graphs, and the window's captions and timer as the window would mirror them.
#include "fakes/FakeListView.h"
#include "fakes/FakeMedia.h"
#include "fakes/FakePlatform.h"
#include "playback/SoundSettings.h"
#include "playback/Transport.h"
#include "playback/clsMusic.h"
#include "playlist/Playlist.h"

#include <QSet>
#include <QStringList>

namespace tallowick::test {

// Regular files are the paths listed; everything else (folders, devices, missing paths) is absent.
class FakeFiles : public IFileSystem {
 public:
  bool FileExists(const QString &path) override { return regular.contains(path); }
  std::optional<std::uint32_t> Attributes(const QString &path) override {
    if (!regular.contains(path)) return std::nullopt;
    return kAttrArchive;
  }
  bool IsExistingFile(const QString &path) override { return regular.contains(path); }
  QStringList ListFileNames(const QString &, const QString &) override { return {}; }
  QStringList SubFolderNames(const QString &) override { return {}; }
  bool IsRootFolder(const QString &path) override { return path == QStringLiteral("/"); }
  std::optional<FolderIdentity> Identity(const QString &) override { return std::nullopt; }
  QSet<QString> regular;
};

class FakeWindow : public ITransportWindow {
 public:
  bool IsWindowVisible() override { return visible; }
  void ArmCheck() override { ++timerEnables; }
  bool visible = true;
  int timerEnables = 0;
};

inline QString Track(int n) { return QStringLiteral("/music/track%1.wav").arg(n); }

struct Rig {
  // What a case puts in place of the rig's own scripted draws and listed files.
  struct Options {
    int entries = 5;
    IRandom *random = nullptr;
    IFileSystem *files = nullptr;
  };

  explicit Rig(int entries = 5) : Rig(Options{.entries = entries}) {}
  explicit Rig(const Options &options)
      : Player(media),
        view(list),
        sound(Player, store),
        transport(Player, list, boxes, options.random ? *options.random : fakeRandom,
                  options.files ? *options.files : files, sound, gate) {
    transport.AttachScreen(view, window);
    for (int i = 1; i <= options.entries; ++i) {
      list.Append(Track(i));
      files.regular.insert(Track(i));
    }
    QObject::connect(&transport, &Transport::StartStopCaptionChanged,
                     [this](const QString &text) { pushButton1 = text; });
    QObject::connect(&transport, &Transport::PauseResumeCaptionChanged,
                     [this](const QString &text) { pushButton4 = text; });
    QObject::connect(&media, &IMediaService::EndOfStream, &transport, &Transport::EndOfStream);
    QObject::connect(&media, &IMediaService::NextStarted, &transport, &Transport::NextStarted);
    QObject::connect(&media, &IMediaService::NextHandedOver, &transport, &Transport::NextHandedOver);
    // A scripted source that keeps drawing the last entry would never let a random choice end.
    InOrder();
    window.timerEnables = 0;  // filling the list armed the check; count from here
  }

  void InOrder() { transport.SetPlayOrder(false, true); }
  void Randomly() { transport.SetPlayOrder(true, false); }
  // The file the player holds now, "" for none.
  QString Playing() const { return media.current ? media.current->path : QString(); }
  QStringList Opened() const { return media.calls.filter(QStringLiteral("open ")); }
  QStringList Information() const { return boxes.Texts(ShownBox::Information); }
  QStringList Reports() const { return boxes.Texts(ShownBox::Warning); }

  FakeMediaService media;
  clsMusic Player;
  Playlist list;
  FakeListView view;
  FakeMessageBoxes boxes;
  FakeRandom fakeRandom;
  FakeFiles files;
  FakeSettingsStore store;
  FakeWindow window;
  SoundSettings sound;
  HandlerGate gate;
  Transport transport;
  // The captions as the window's buttons show them.
  QString pushButton1 = caption::kStartPlaying;
  QString pushButton4 = caption::kPause;
};

}  // namespace tallowick::test
