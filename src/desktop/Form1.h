// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: its controls, and the thin handlers that run the program's procedures.
#include "app/Startup.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/EventProcessor.h"
#include "platform/FileSystem.h"
#include "platform/HotKeys.h"
#include "platform/MediaService.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/TrayShell.h"
#include "playback/Transport.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistServices.h"

#include <QCursor>
#include <QIcon>
#include <QWidget>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

namespace tallowick {

class PlaylistView;
class SkinFramework;
class clsMusic;
class cSysTray;
class HotKeyPump;
class ListAutoSave;
class ListDragSwap;

struct Form1Services {
  ISettingsStore &settings;
  IMessageBoxes &boxes;
  IFileSystem &files;
  IMediaService &media;
  IRandom &random;
  IClock &clock;
  IEventProcessor &events;
  IDialogs &dialogs;
  IShell &shell;
  ITrayShell &tray;
  IHotKeys &hotKeys;
  QString programFolder;
};

class Form1 : public QWidget, private IFormHost, public IWindowPointer, private ITransportWindow {
  Q_OBJECT
 public:
  explicit Form1(Form1Services services, QWidget *parent = nullptr);
  ~Form1() override;

  // Runs the start-up procedure; call once before the window is first shown.
  void Load();
  // Runs the close path once, whatever asked for it.
  void CloseProgram();

  int MousePointer() const override { return mousePointer_; }
  void SetMousePointer(int value) override;
  bool HiddenInTray() const { return hiddenInTray_; }
  bool Closed() const { return closed_; }

  Playlist &List() { return playlist_; }
  PlaylistView &ListView() { return *ListView1; }
  clsMusic *Player() { return Player_.get(); }
  Transport *TransportState() { return transport_.get(); }
  cSysTray &Tray() { return *cSysTray1; }
  // Set to replace how the program ends (tests keep the process alive); told whether the close interrupted
  // another handler or a nested loop, where the process must end at once.
  std::function<void(bool interrupted)> endProgram;

 public slots:
  void PushButton1_Click();
  void PushButton2_Click();
  void PushButton3_Click();
  void PushButton4_Click();
  void PushButton5_Click();
  void PushButton6_Click();
  void PushButton7_Click();
  void PushButton11_Click();
  void Option1_Click();
  void Option2_Click();
  void Slider1_Change();
  void Volume_Scroll();
  void Balance_Scroll();
  void Speed_Scroll();
  void Timer1_Timer();
  void tmrTimer_Timer();
  void cSysTray1_MouseUp(int button);
  void RestoreFromTray();

 protected:
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // IFormHost
  ISkinEngine &Skin() override;
  void SetButtonFaceBackgrounds() override;
  void SetCaption(const QString &caption) override;
  void SetApplicationIcon() override;
  void LoadCursorPicture(const QString &path) override;
  void RecordSampleFiles() override;
  void CreatePlayer() override;
  void AddListColumn(const QString &caption) override;
  void SetListColumnWidthTwips(int twips) override;
  void RestoreList(const QString &storedText) override;
  void SetOption1(bool selected) override;
  void SetOption2(bool selected) override;
  void SetSlider1(int value) override;
  int Slider1Value() const;
  int Slider1() const override { return Slider1Value(); }
  void SetFrame3Caption(const QString &caption) override;
  void SetPlayerVolumeFromLevel() override;
  void SetPlaySelectedNext(bool value) override;
  void SetTrayTip(const QString &tip) override;
  void SetInTray(bool inTray) override;
  void EnableTimer1(bool enabled) override;
  void SetTimer1Interval(int ms) override;
  int PlayerState() override;
  void StopPlayer() override;
  void ProcessEvents() override;
  QString PersistedListText() const override;
  void EndProgram() override;

  void BuildControls();
  void Place(QWidget *widget, int left, int top, int width, int height);
  int Twips(int twips) const;
  void MirrorCaptions();
  void PointerOver(QObject *watched);
  void WireList();
  void MinimiseToTray();
  void CreateTransport();
  PlaylistServices ListServices();
  // Every handler runs through here: nothing once the close has begun, and no hot key while it runs.
  template <class Body>
  void Handle(Body &&body);
  void DropPaths(const QStringList &paths);
  // ITransportWindow
  bool IsWindowVisible() override { return isVisible(); }
  void EnableTimer() override;

  Form1Services s_;
  AppContext app_;
  Playlist playlist_;
  std::unique_ptr<SkinFramework> skin_;
  std::unique_ptr<clsMusic> Player_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<SoundSettings> sound_;
  std::unique_ptr<cSysTray> cSysTray1;
  std::unique_ptr<HotKeyPump> pump_;
  std::unique_ptr<ListDragSwap> drag_;
  std::unique_ptr<ListAutoSave> autoSave_;

  PlaylistView *ListView1 = nullptr;
  QPushButton *PushButton1 = nullptr, *PushButton2 = nullptr, *PushButton3 = nullptr, *PushButton4 = nullptr,
              *PushButton5 = nullptr, *PushButton6 = nullptr, *PushButton7 = nullptr, *PushButton11 = nullptr;
  QGroupBox *Frame1 = nullptr, *Frame2 = nullptr, *Frame3 = nullptr;
  QRadioButton *Option1 = nullptr, *Option2 = nullptr;
  QSlider *Slider1_ = nullptr, *Volume = nullptr, *Balance = nullptr, *Speed = nullptr;
  QLabel *Label1[3] = {nullptr, nullptr, nullptr};
  QLabel *Label2 = nullptr, *Label3 = nullptr;
  QTimer *tmrTimer = nullptr, *Timer1 = nullptr;

  QIcon appIcon_;
  std::optional<QCursor> handCursor_;
  int mousePointer_ = kPointerDefault;
  bool hiddenInTray_ = false;
  bool closed_ = false;
  // The close arrived inside another handler or a nested loop.
  bool closeInterrupted_ = false;
};

}  // namespace tallowick
